// The program's sleeps: one epoll set with the terminal and the wake pipe, timed wakes aimed early
// by the latency seen lately, and a ppoll fallback.
#include "platform/event_wait.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint32_t kInputSlot = 0;
constexpr std::uint32_t kTerminationSlot = 1;
constexpr std::uint32_t kRequestSlot = 2;
constexpr std::int64_t kMaxWakeLatencyUs = 100;

timespec untilDeadline(std::int64_t deadlineUs) {
    const std::int64_t remaining = std::max<std::int64_t>(0, deadlineUs - monotonicNowUs());
    return timespec{.tv_sec = static_cast<time_t>(remaining / 1'000'000),
                    .tv_nsec = static_cast<long>(remaining % 1'000'000) * 1000};
}

} // namespace

EventWait::EventWait(int inputFd, int wakeFd, const sigset_t& sleepMask)
    : inputFd_(inputFd), wakeFd_(wakeFd), sleepMask_(sleepMask) {
    // Waits end on the microsecond a byte is due; the kernel's default slack of 50 us would
    // cost several per cent of the line's speed at 9600 baud.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        return;
    }
    epoll_event input{.events = EPOLLIN, .data = {.u32 = kInputSlot}};
    epoll_event termination{.events = EPOLLIN, .data = {.u32 = kTerminationSlot}};
    if ((inputFd_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, inputFd_, &input) != 0) ||
        (wakeFd_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &termination) != 0)) {
        close(epoll_);
        epoll_ = -1;
        return;
    }
    // Kernels before 5.11 (many boards' vendor kernels) and user-mode emulators lack
    // epoll_pwait2, whose failure would read as a signal and end every wait at once. ppoll has
    // the same precision and serves every wait then; a look that waits for nothing tells.
    std::array<epoll_event, 1> none{};
    const timespec now{};
    if (epoll_pwait2(epoll_, none.data(), 1, &now, nullptr) < 0 && errno == ENOSYS) {
        close(epoll_);
        epoll_ = -1;
    }
}

EventWait::~EventWait() {
    if (epoll_ >= 0) {
        close(epoll_);
    }
}

Readiness EventWait::sleepUntil(std::int64_t deadlineUs, int requestFd) {
    timespec timeout{};
    const bool timed = deadlineUs >= 0;
    // A timed wake comes late by the kernel's timer latency, tens of microseconds on a virtual
    // machine, which at 9600 baud would cost a few per cent of the line's speed. The sleep is
    // aimed early by the lateness seen lately, and the few microseconds left are waited out on
    // the clock: never more than the lateness allowed for, so this stays a sleep.
    const std::int64_t aimUs = deadlineUs - wakeLatencyUs_;
    if (timed) {
        timeout = untilDeadline(aimUs);
    }
    Readiness ready = sleepOn(requestFd, timed ? &timeout : nullptr);
    if (!ready.interrupted && !ready.input && !ready.termination && !ready.request && timed) {
        const std::int64_t lateUs =
            std::clamp<std::int64_t>(monotonicNowUs() - aimUs, 0, kMaxWakeLatencyUs);
        wakeLatencyUs_ = (wakeLatencyUs_ * 7 + lateUs) / 8;
        while (monotonicNowUs() < deadlineUs) {
        }
        ready.timedOut = true;
    }
    return ready;
}

Readiness EventWait::sleepOn(int requestFd, const timespec* timeout) {
    Readiness ready;
    // A request descriptor that epoll cannot watch falls back to ppoll.
    bool useEpoll = epoll_ >= 0;
    if (useEpoll && requestFd != registeredFd_ && registeredFd_ >= 0) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, registeredFd_, nullptr);
        registeredFd_ = -1;
    }
    if (useEpoll && requestFd >= 0 && requestFd != registeredFd_) {
        // The device a wait watches stays in the set between waits, since waits for one byte
        // after another come one per byte; its owner says when it closes (forgetRequest).
        // A number already in the set from before is renewed with MOD.
        epoll_event event{.events = EPOLLIN, .data = {.u32 = kRequestSlot}};
        if (epoll_ctl(epoll_, EPOLL_CTL_MOD, requestFd, &event) != 0 &&
            (errno != ENOENT || epoll_ctl(epoll_, EPOLL_CTL_ADD, requestFd, &event) != 0)) {
            useEpoll = false;
        } else {
            registeredFd_ = requestFd;
        }
    }
    if (useEpoll) {
        std::array<epoll_event, 3> events{};
        const int n = epoll_pwait2(epoll_, events.data(), static_cast<int>(events.size()), timeout,
                                   &sleepMask_);
        if (n < 0) {
            ready.interrupted = true;
            return ready;
        }
        for (int i = 0; i < n; ++i) {
            const auto& e = events[static_cast<std::size_t>(i)];
            if (e.data.u32 == kInputSlot) {
                ready.input = true;
                ready.inputGone = (e.events & (EPOLLHUP | EPOLLERR)) != 0;
            } else if (e.data.u32 == kTerminationSlot) {
                ready.termination = true;
            } else {
                ready.request = true;
            }
        }
        return ready;
    }
    std::array<pollfd, 3> fds = {
        pollfd{.fd = inputFd_, .events = POLLIN, .revents = 0},
        pollfd{.fd = wakeFd_, .events = POLLIN, .revents = 0},
        pollfd{.fd = requestFd, .events = POLLIN, .revents = 0},
    };
    if (ppoll(fds.data(), fds.size(), timeout, &sleepMask_) < 0) {
        ready.interrupted = true;
        return ready;
    }
    ready.input = fds[0].revents != 0;
    ready.inputGone = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    ready.termination = fds[1].revents != 0;
    ready.request = fds[2].revents != 0;
    return ready;
}

void EventWait::forgetRequest() noexcept {
    if (epoll_ >= 0 && registeredFd_ >= 0) {
        // Fails harmlessly when the descriptor is already closed: it left the set with it.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, registeredFd_, nullptr);
    }
    registeredFd_ = -1;
}

bool EventWait::pauseUntil(std::int64_t deadlineUs) {
    pollfd wake{.fd = wakeFd_, .events = POLLIN, .revents = 0};
    while (monotonicNowUs() < deadlineUs) {
        timespec timeout = untilDeadline(deadlineUs);
        if (ppoll(&wake, 1, &timeout, &sleepMask_) > 0) {
            return false;
        }
    }
    return true;
}

void sleepFor(const WaitRequest& request) {
    pollfd entry{.fd = request.fd, .events = POLLIN, .revents = 0};
    const timespec timeout = untilDeadline(request.wakeAtUs);
    ::ppoll(request.fd >= 0 ? &entry : nullptr, request.fd >= 0 ? 1 : 0,
            request.wakeAtUs >= 0 ? &timeout : nullptr, nullptr);
}

} // namespace platform
