// Gives pseudo-terminals modem lines: the modem ioctls on a tty are answered from a small file.
//
// Preloaded into a test process with VOKITRA_FAKE_MODEM naming a file that holds the TIOCM_*
// bits as decimal text. TIOCMSET, TIOCMBIS and TIOCMBIC change only the lines a port drives
// (DTR, RTS); the lines it reads (CTS, DSR, CD, RI) are whatever the test wrote into the file.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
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

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const char* path = std::getenv("VOKITRA_FAKE_MODEM");
    if (path != nullptr && isModemRequest(request) && isatty(fd) == 1)
        return answer(path, request, static_cast<int*>(argument));
    return realIoctl()(fd, request, argument);
}
