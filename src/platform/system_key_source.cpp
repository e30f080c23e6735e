// The screenless key source: no keys, the real clocks, and sleeps on the request and the
// termination wake pipe.
#include "platform/system_key_source.h"

#include <csignal>
#include <pthread.h>
#include <utility>

#include "platform/clocks.h"
#include "platform/termination.h"

namespace platform {

namespace {

sigset_t currentSignalMask() {
    sigset_t mask;
    // With a null set the call changes nothing and only reads the thread's mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

} // namespace

SystemKeySource::SystemKeySource(std::int64_t tickIntervalUs) : tickIntervalUs_(tickIntervalUs) {
    // The handlers go first: they create the wake pipe, and terminationWakeFd() gives -1 before
    // that.
    installTerminationHandlers();
    events_.emplace(-1, terminationWakeFd(), currentSignalMask());
}

std::string SystemKeySource::pollKey() {
    throwIfTerminationRequested();
    return {};
}

bool SystemKeySource::takeKeysThroughEsc() {
    return false;
}

void SystemKeySource::idle(const WaitRequest& request) {
    throwIfTerminationRequested();
    tick();
    for (;;) {
        std::int64_t deadlineUs = request.wakeAtUs;
        // tickUs stays at -1 unless the next tick comes before the request's wake time. With the
        // clock at 1,000,000, a 100,000 interval and a wake at 1,050,000, the sleep ends at the
        // wake and idle returns. With a wake at 1,250,000 it first sleeps to 1,100,000, ticks and
        // goes round again.
        std::int64_t tickUs = -1;
        if (onTick_) {
            tickUs = monotonicNowUs() + tickIntervalUs_;
            if (deadlineUs < 0 || tickUs < deadlineUs)
                deadlineUs = tickUs;
            else
                tickUs = -1;
        }
        if (sleepUntil(deadlineUs, request.fd))
            return;
        if (tickUs < 0)
            return; // the request's own wake time
        tick();
    }
}

std::int64_t SystemKeySource::monotonicUs() {
    return monotonicNowUs();
}

double SystemKeySource::secondsSinceMidnight() {
    return wallSecondsSinceMidnight();
}

void SystemKeySource::forgetDevice() noexcept {
    events_->forgetRequest();
}

void SystemKeySource::tick() {
    if (onTick_)
        onTick_();
}

bool SystemKeySource::sleepUntil(std::int64_t deadlineUs, int fd) {
    const Readiness ready = events_->sleepUntil(deadlineUs, fd);
    // Checked before the result is used, so a termination signal wins over a descriptor that
    // became readable in the same sleep.
    throwIfTerminationRequested();
    return ready.request;
}

} // namespace platform
