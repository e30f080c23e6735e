// The headless terminal: answers for prompts, silent sounds, and waits that sleep in the kernel.
#include "platform/headless_terminal.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>
#include <utility>

#include "platform/clocks.h"
#include "platform/termination.h"

namespace platform {
namespace {

class HeadlessTerminal final : public Terminal {
public:
    explicit HeadlessTerminal(HeadlessAnswers answers) : answers_(std::move(answers)) {
        // Waits end on the microsecond a byte is due; the kernel's default slack of 50 us would
        // cost several per cent of the line's speed at 9600 baud.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        installTerminationHandlers();
    }

    std::string pollKey() override {
        throwIfTerminationRequested();
        return std::exchange(answer_, {});
    }

    void wait(const ScreenImage&, const WaitRequest& request) override {
        throwIfTerminationRequested();
        tick();
        if (!answer_.empty())
            return;
        const bool keyOnly = request.fd < 0 && request.wakeAtUs < 0;
        if (keyOnly && !answers_.keys.empty()) {
            // Nothing but a key can end this wait: the program is asking, and gets its answer.
            answer_ = std::move(answers_.keys.front());
            answers_.keys.pop_front();
            return;
        }
        const std::int64_t silentAtUs = request.wakeAtUs < 0 && answers_.silenceLimitUs >= 0
                                            ? monotonicNowUs() + answers_.silenceLimitUs
                                            : -1;
        for (;;) {
            std::int64_t deadlineUs = request.wakeAtUs >= 0 ? request.wakeAtUs : silentAtUs;
            std::int64_t tickUs = -1;
            if (answers_.onTick) {
                tickUs = monotonicNowUs() + answers_.tickIntervalUs;
                if (deadlineUs < 0 || tickUs < deadlineUs)
                    deadlineUs = tickUs;
                else
                    tickUs = -1;
            }
            if (sleepUntil(deadlineUs, request.fd))
                return;
            if (silentAtUs >= 0 && monotonicNowUs() >= silentAtUs)
                throw DeviceSilent{};
            if (tickUs < 0)
                return; // the request's own wake time
            tick();
        }
    }

    void bell() override {}
    void tone(int, int) override {}
    std::int64_t monotonicUs() override { return monotonicNowUs(); }

    double secondsSinceMidnight() override { return wallSecondsSinceMidnight(); }

private:
    void tick() {
        if (answers_.onTick)
            answers_.onTick();
    }

    // True when the descriptor became readable; false when the deadline came. A termination
    // signal throws.
    bool sleepUntil(std::int64_t deadlineUs, int fd) {
        // A timed wake comes late by the kernel's timer latency: the sleep is aimed early by the
        // lateness seen lately, and the few microseconds left are waited out on the clock.
        const std::int64_t aimUs = deadlineUs - wakeLatencyUs_;
        std::array<pollfd, 2> fds{pollfd{.fd = terminationWakeFd(), .events = POLLIN, .revents = 0},
                                  pollfd{.fd = fd, .events = POLLIN, .revents = 0}};
        const nfds_t count = fd >= 0 ? 2 : 1;
        timespec timeout{};
        if (deadlineUs >= 0) {
            const std::int64_t remaining = std::max<std::int64_t>(0, aimUs - monotonicNowUs());
            timeout = timespec{.tv_sec = static_cast<time_t>(remaining / 1'000'000),
                               .tv_nsec = static_cast<long>(remaining % 1'000'000) * 1000};
        }
        const int n = ppoll(fds.data(), count, deadlineUs >= 0 ? &timeout : nullptr, nullptr);
        throwIfTerminationRequested();
        if (n < 0)
            return false; // another signal: the caller looks again
        if (n > 0 && fd >= 0 && fds[1].revents != 0)
            return true;
        if (n == 0 && deadlineUs >= 0) {
            const std::int64_t lateUs =
                std::clamp<std::int64_t>(monotonicNowUs() - aimUs, 0, kMaxWakeLatencyUs);
            wakeLatencyUs_ = (wakeLatencyUs_ * 7 + lateUs) / 8;
            while (monotonicNowUs() < deadlineUs) {
            }
        }
        return false;
    }

    static constexpr std::int64_t kMaxWakeLatencyUs = 100;
    HeadlessAnswers answers_;
    std::string answer_;
    std::int64_t wakeLatencyUs_ = 0;
};

} // namespace

std::unique_ptr<Terminal> openHeadlessTerminal(HeadlessAnswers answers) {
    return std::make_unique<HeadlessTerminal>(std::move(answers));
}

} // namespace platform
