// The termination signals: a recorded flag and a self-pipe that wakes any wait.
#include "platform/termination.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::array kTerminationSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

std::atomic<int> pendingSignal{0};
// The pipe lives as long as the process and is never closed: a handler may run at any moment,
// even during exit, and must not write into a descriptor number that has been reused. Only a
// child of fork, before anything else runs in it, trades its parent's pipe for one of its own.
std::atomic<int> wakeReadFd{-1};
std::atomic<int> wakeWriteFd{-1};
std::once_flag pipeCreated;

void onTerminationSignal(int signal) {
    requestTermination(signal);
}

void openWakePipe() {
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeWriteFd.store(fds[1]);
        wakeReadFd.store(fds[0]);
    }
}

// A child of fork gets a pipe of its own. Shared, each process would wake for the other's
// signals, and a byte one of them left behind (a child ended by a termination signal) keeps the
// pipe readable for good: every later sleep of the others then ends at once, and a sleep that
// ends on a ready descriptor never lets in the signals it unblocks, so their job control and
// resizes would never be seen.
void openChildsOwnWakePipe() {
    const int readFd = wakeReadFd.exchange(-1);
    const int writeFd = wakeWriteFd.exchange(-1);
    if (readFd < 0)
        return;
    close(readFd);
    close(writeFd);
    openWakePipe();
}

void createWakePipe() {
    openWakePipe();
    pthread_atfork(nullptr, nullptr, openChildsOwnWakePipe);
}

} // namespace

void installTerminationHandlers() {
    std::call_once(pipeCreated, createWakePipe);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    // No SA_RESTART: a blocking call interrupted by the signal returns EINTR, so the program
    // gets back to its wait loop and notices the request.
    action.sa_flags = 0;
    for (int signal : kTerminationSignals) {
        sigaction(signal, &action, nullptr);
    }
}

void requestTermination(int signal) noexcept {
    int expected = 0;
    pendingSignal.compare_exchange_strong(expected, signal);
    const int fd = wakeWriteFd.load();
    if (fd >= 0) {
        const int savedErrno = errno;
        const char byte = 1;
        // A full pipe is already readable, which is all the byte is for.
        [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
        errno = savedErrno;
    }
}

int pendingTerminationSignal() noexcept {
    return pendingSignal.load();
}

void throwIfTerminationRequested() {
    if (const int signal = pendingSignal.load(); signal != 0) {
        throw TerminationRequested(signal);
    }
}

bool retryInterrupted(int err) {
    if (err != EINTR)
        return false;
    throwIfTerminationRequested();
    return true;
}

int terminationWakeFd() noexcept {
    return wakeReadFd.load();
}

} // namespace platform
