// The watching thread: TIOCMIWAIT in a loop, a signal of its own to end it, and the change counts
// that close the gap between one wake and the next wait.
#include "collector/line_change_watch.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <linux/serial.h>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace collector {

namespace {

// Sent to the watching thread alone, to cut its TIOCMIWAIT short; the handler does nothing,
// and without SA_RESTART the wait returns EINTR.
constexpr int kStopSignal = SIGUSR1;

void installStopHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(kStopSignal, &action, nullptr);
    });
}

} // namespace

std::optional<LineCounts> lineChangeCounts(int deviceFd) {
    serial_icounter_struct counts{};
    if (::ioctl(deviceFd, TIOCGICOUNT, &counts) != 0)
        return std::nullopt;
    return LineCounts{.cts = counts.cts, .dsr = counts.dsr};
}

LineChangeWatch::LineChangeWatch(int deviceFd)
    : device_(deviceFd), event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    installStopHandler();
    thread_ = std::thread([this] { run(); });
}

LineChangeWatch::~LineChangeWatch() {
    stopping_ = true;
    // The signal may come just before the thread enters its wait, so it is sent again until
    // the thread has ended.
    while (!ended_.load()) {
        ::pthread_kill(thread_.native_handle(), kStopSignal);
        const timespec pause{.tv_sec = 0, .tv_nsec = 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    thread_.join();
    if (event_ >= 0)
        ::close(event_);
}

void LineChangeWatch::clear() const noexcept {
    eventfd_t count = 0;
    ::eventfd_read(event_, &count);
}

void LineChangeWatch::notify() const noexcept {
    ::eventfd_write(event_, 1);
}

void LineChangeWatch::run() {
    // Termination signals are the main thread's to take; this one hears only its own.
    sigset_t mask;
    sigfillset(&mask);
    sigdelset(&mask, kStopSignal);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    constexpr int kWatched = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
    while (!stopping_.load()) {
        if (::ioctl(device_, TIOCMIWAIT, kWatched) != 0) {
            if (errno == EINTR)
                continue;
            refused_ = true;
            notify();
            break;
        }
        // A change between this wake and the next wait would not end that wait; the counts
        // show it, and the wait is entered only once they stand still.
        auto seen = lineChangeCounts(device_);
        notify();
        for (auto now = lineChangeCounts(device_);
             now && seen && (now->cts != seen->cts || now->dsr != seen->dsr);
             now = lineChangeCounts(device_)) {
            seen = now;
            notify();
        }
    }
    ended_ = true;
}

} // namespace collector
