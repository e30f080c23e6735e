// Gives pseudo-terminals modem lines: the modem ioctls on a tty are answered from a small file.
//
// Preloaded into a test process with VOKITRA_FAKE_MODEM naming a file that holds the TIOCM_*
// bits as decimal text. TIOCMSET, TIOCMBIS and TIOCMBIC change only the lines a port drives
// (DTR, RTS); the lines it reads (CTS, DSR, CD, RI) are whatever the test wrote into the file.
// With VOKITRA_FAKE_SERIAL naming a file of decimal driver flags, TIOCGSERIAL and TIOCSSERIAL
// read and write them as a UART's driver would. VOKITRA_FAKE_TRACE names a file that gets one
// line per answered request ("TIOCMSET 6", "TIOCSSERIAL 8192"), in order.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

constexpr int kDrivenLines = TIOCM_DTR | TIOCM_RTS;

IoctlFunction realIoctl() {
    static const auto function = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return function;
}

bool isModemRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

bool readLines(const char* path, int& lines) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return false;
    const bool ok = std::fscanf(file, "%d", &lines) == 1;
    std::fclose(file);
    return ok;
}

bool writeLines(const char* path, int lines) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr)
        return false;
    const bool ok = std::fprintf(file, "%d\n", lines) > 0;
    return std::fclose(file) == 0 && ok;
}

int answer(const char* path, unsigned long request, int* argument) {
    int lines = 0;
    if (!readLines(path, lines))
        return -1;
    if (request == TIOCMGET) {
        *argument = lines;
        return 0;
    }
    int driven = lines & kDrivenLines;
    if (request == TIOCMSET)
        driven = *argument & kDrivenLines;
    else if (request == TIOCMBIS)
        driven |= *argument & kDrivenLines;
    else
        driven &= ~*argument;
    return writeLines(path, (lines & ~kDrivenLines) | driven) ? 0 : -1;
}

const char* requestName(unsigned long request) {
    switch (request) {
    case TIOCMGET:
        return "TIOCMGET";
    case TIOCMSET:
        return "TIOCMSET";
    case TIOCMBIS:
        return "TIOCMBIS";
    case TIOCMBIC:
        return "TIOCMBIC";
    case TIOCGSERIAL:
        return "TIOCGSERIAL";
    default:
        return "TIOCSSERIAL";
    }
}

void trace(unsigned long request, int value) {
    const char* path = std::getenv("VOKITRA_FAKE_TRACE");
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %d\n", requestName(request), value);
        std::fclose(file);
    }
}

int answerSerial(const char* path, unsigned long request, serial_struct* serial) {
    int flags = 0;
    if (!readLines(path, flags))
        return -1;
    if (request == TIOCGSERIAL) {
        *serial = serial_struct{};
        serial->type = PORT_16550A;
        serial->flags = flags;
        return 0;
    }
    return writeLines(path, serial->flags) ? 0 : -1;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const char* path = std::getenv("VOKITRA_FAKE_MODEM");
    if (path != nullptr && isModemRequest(request) && isatty(fd) == 1) {
        const int result = answer(path, request, static_cast<int*>(argument));
        trace(request, *static_cast<int*>(argument));
        return result;
    }
    const char* serialPath = std::getenv("VOKITRA_FAKE_SERIAL");
    if (serialPath != nullptr && (request == TIOCGSERIAL || request == TIOCSSERIAL) &&
        isatty(fd) == 1) {
        auto* serial = static_cast<serial_struct*>(argument);
        const int result = answerSerial(serialPath, request, serial);
        trace(request, serial->flags);
        return result;
    }
    return realIoctl()(fd, request, argument);
}
