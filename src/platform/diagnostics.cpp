// Appends the diagnostics log with one write a line, so lines of concurrent runs never mix.
#include "platform/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/time.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/termination.h"

namespace platform::diagnostics {

namespace {

// The descriptor lives for the whole run; every layer writes its lines into it.
int logFd = -1;

struct RunningAction {
    std::string name;
    std::int64_t bytes = 0;
    std::int64_t records = 0;
};
std::optional<RunningAction> running;

std::string timestamp() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local);
    std::snprintf(text + n, sizeof text - n, ".%03ld %s", static_cast<long>(now.tv_usec / 1000),
                  zone);
    return text;
}

} // namespace

std::string start(const std::string& path, std::string_view startWords) {
    stop();
    if (path.empty())
        return {};
    // Non-blocking for good: a FIFO without a reader is refused instead of waited for, and a
    // reader that falls behind loses lines rather than holding the program.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0644);
    } while (fd < 0 && retryInterrupted(errno));
    if (fd < 0) {
        const int err = errno;
        return unreadFifo(err, path) ? std::string(kUnreadFifo) : reason(err);
    }
    logFd = fd;
    line("start: vokitra" + std::string(startWords));
    return {};
}

void stop() noexcept {
    if (logFd >= 0)
        ::close(logFd);
    logFd = -1;
}

bool active() noexcept {
    return logFd >= 0;
}

void line(std::string_view text) noexcept {
    if (logFd < 0)
        return;
    try {
        const std::string entry =
            timestamp() + " [" + std::to_string(::getpid()) + "] " + std::string(text) + "\n";
        const int savedErrno = errno;
        [[maybe_unused]] const ssize_t written = ::write(logFd, entry.data(), entry.size());
        errno = savedErrno;
    } catch (...) {
        // Out of memory while logging: the line is lost, the program goes on.
    }
}

void portOpened(std::string_view device, std::string_view settings) {
    line("port " + std::string(device) + " opened: " + std::string(settings));
}

void actionStarted(std::string_view action) {
    running = RunningAction{.name = std::string(action)};
    line(std::string(action) + ": started");
}

void byteReceived(bool endsRecord) noexcept {
    if (!running)
        return;
    ++running->bytes;
    if (endsRecord)
        ++running->records;
}

void actionEnded(std::string_view ending) {
    if (!running) {
        line(ending);
        return;
    }
    const auto counted = [](std::int64_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    line(running->name + ": " + std::string(ending) + ", " + counted(running->bytes, "byte") +
         ", " + counted(running->records, "record"));
    running.reset();
}

void error(int code, std::string_view detail) noexcept {
    if (logFd < 0)
        return;
    try {
        const std::string text =
            "error " + std::to_string(code) + (detail.empty() ? "" : ": " + std::string(detail));
        line(text);
        if (running)
            actionEnded("ended by " + text);
    } catch (...) {
    }
}

std::string reason(int err) {
    return std::strerror(err);
}

} // namespace platform::diagnostics
