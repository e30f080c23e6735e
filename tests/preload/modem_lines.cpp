// Gives pseudo-terminals modem lines: the modem ioctls on a tty are answered from small files.
//
// VOKITRA_FAKE_MODEM names a file that holds one port's TIOCM_* bits as decimal text. TIOCMSET,
// TIOCMBIS and TIOCMBIC change only the lines a port drives (DTR, RTS); the lines it reads (CTS,
// DSR, CD, RI) are whatever the test wrote into the file.
//
// VOKITRA_FAKE_NULL_MODEM names a folder instead, and every pseudo-terminal becomes a null-modem
// cable between its two ends, the master and the slave, each held by a process with this
// library preloaded: one end's DTR arrives as the other's DSR and CD, its RTS as the other's
// CTS. The file pts-N in the folder holds what each end of pseudo-terminal N drives ("MASTER
// SLAVE", decimal bits, then the counts of their changes): TIOCGICOUNT counts the changes of
// the lines an end reads, and TIOCMIWAIT sleeps until one of them changes, as a UART's driver
// does.
//
// With VOKITRA_FAKE_SERIAL naming a file of decimal driver flags, TIOCGSERIAL and TIOCSSERIAL
// read and write them as a UART's driver would. VOKITRA_FAKE_TRACE names a file that gets one
// line per answered request ("TIOCMSET 6", "TIOCSSERIAL 8192"; in the null-modem mode with the
// end after it, "TIOCMSET 6 pts/3 slave"), in order.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <linux/serial.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "preload/lines_file.h"

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);
using fake_modem::Cable;
using fake_modem::CableEnd;
using fake_modem::drivenAfter;
using fake_modem::LineWords;

using fake_modem::kDrivenLines;

IoctlFunction realIoctl() {
    static const auto function = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return function;
}

bool isModemRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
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
    case TIOCMIWAIT:
        return "TIOCMIWAIT";
    case TIOCGSERIAL:
        return "TIOCGSERIAL";
    default:
        return "TIOCSSERIAL";
    }
}

void trace(unsigned long request, int value, const char* end = "") {
    const char* path = std::getenv("VOKITRA_FAKE_TRACE");
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %d%s\n", requestName(request), value, end);
        std::fclose(file);
    }
}

int answerSinglePort(const char* path, unsigned long request, int* argument) {
    if (request == TIOCMGET) {
        LineWords words{};
        if (!fake_modem::readLines(path, words))
            return -1;
        *argument = words[0];
        return 0;
    }
    const bool written = fake_modem::updateLines(path, 1, [&](LineWords& words) {
        words[0] =
            (words[0] & ~kDrivenLines) | drivenAfter(request, words[0] & kDrivenLines, *argument);
    });
    return written ? 0 : -1;
}

// One end of a pseudo-terminal: the master is the multiplexer's device (5:2) and tells its
// number; a slave is a device of the Unix 98 slave majors, numbered across them.
std::optional<CableEnd> cableEndOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    const unsigned devMajor = major(st.st_rdev);
    if (devMajor == 5 && minor(st.st_rdev) == 2) {
        unsigned number = 0;
        if (realIoctl()(fd, TIOCGPTN, &number) != 0)
            return std::nullopt;
        return CableEnd{.number = number, .master = true};
    }
    constexpr unsigned kFirstSlaveMajor = 136;
    constexpr unsigned kSlaveMajors = 8;
    if (devMajor < kFirstSlaveMajor || devMajor >= kFirstSlaveMajor + kSlaveMajors)
        return std::nullopt;
    return CableEnd{.number = (devMajor - kFirstSlaveMajor) * 256 + minor(st.st_rdev),
                    .master = false};
}

// How often the lines a TIOCMIWAIT watches have changed.
int watchedChanges(const serial_icounter_struct& counts, int watched) {
    return ((watched & TIOCM_CTS) ? counts.cts : 0) + ((watched & TIOCM_DSR) ? counts.dsr : 0) +
           ((watched & TIOCM_CD) ? counts.dcd : 0) + ((watched & TIOCM_RI) ? counts.rng : 0);
}

// One watch on the folder for the process's whole life: closing an inotify descriptor waits
// for the kernel to let go of its marks, which takes milliseconds, far longer than the change
// it waited for. Waiters in several threads would take each other's events; each then sees
// the change at its next time limit.
int folderChanges(const char* folder) {
    static const int changes = [folder] {
        const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd >= 0 && ::inotify_add_watch(fd, folder, IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }();
    return changes;
}

// Every change of a cable's file wakes the wait, which then compares the change counts of the
// lines it watches with those at its start, as the kernel's does. The folder is watched, as
// the file may not exist yet. A signal ends the wait with EINTR, as it ends the kernel's.
int waitForChange(const char* folder, const Cable& cable, int watched) {
    const int changes = folderChanges(folder);
    LineWords words{};
    if (changes < 0 || !cable.read(words))
        return -1;
    const int first = watchedChanges(cable.counts(words), watched);
    for (;;) {
        pollfd entry{.fd = changes, .events = POLLIN, .revents = 0};
        // The time limit only bounds a change missed between the read and the poll.
        if (::poll(&entry, 1, 100) < 0)
            return -1;
        std::array<char, 4096> events{};
        while (::read(changes, events.data(), events.size()) > 0) {
        }
        if (!cable.read(words))
            return -1;
        if (watchedChanges(cable.counts(words), watched) != first)
            return 0;
    }
}

int answerCableEnd(const char* folder, CableEnd end, unsigned long request, void* argument) {
    const Cable cable(folder, end);
    std::array<char, 32> endName{};
    std::snprintf(endName.data(), endName.size(), " pts/%u %s", end.number,
                  end.master ? "master" : "slave");
    if (request == TIOCMIWAIT) {
        const int watched = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
        const int result = waitForChange(folder, cable, watched);
        if (result == 0)
            trace(request, watched, endName.data());
        return result;
    }
    LineWords words{};
    if (request == TIOCGICOUNT) {
        if (!cable.read(words))
            return -1;
        *static_cast<serial_icounter_struct*>(argument) = cable.counts(words);
        return 0;
    }
    int* bits = static_cast<int*>(argument);
    bool done;
    if (request == TIOCMGET) {
        done = cable.read(words);
        *bits = cable.seen(words);
    } else {
        done = cable.drive(request, *bits);
    }
    trace(request, *bits, endName.data());
    return done ? 0 : -1;
}

int answerSerial(const char* path, unsigned long request, serial_struct* serial) {
    if (request == TIOCGSERIAL) {
        LineWords words{};
        if (!fake_modem::readLines(path, words))
            return -1;
        *serial = serial_struct{};
        serial->type = PORT_16550A;
        serial->flags = words[0];
        return 0;
    }
    const bool written =
        fake_modem::updateLines(path, 1, [&](LineWords& words) { words[0] = serial->flags; });
    return written ? 0 : -1;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const bool modemRequest = isModemRequest(request);
    const char* folder = std::getenv("VOKITRA_FAKE_NULL_MODEM");
    if (folder != nullptr && (modemRequest || request == TIOCMIWAIT || request == TIOCGICOUNT) &&
        isatty(fd) == 1) {
        if (const auto end = cableEndOf(fd))
            return answerCableEnd(folder, *end, request, argument);
    }
    const char* path = std::getenv("VOKITRA_FAKE_MODEM");
    if (path != nullptr && modemRequest && isatty(fd) == 1) {
        const int result = answerSinglePort(path, request, static_cast<int*>(argument));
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
