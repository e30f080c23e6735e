// The headless terminal: answers for prompts, silent sounds, and waits that sleep in the kernel.
#include "terminal/headless_terminal.h"

#include <csignal>
#include <optional>
#include <utility>

#include "platform/clocks.h"
#include "platform/event_wait.h"
#include "platform/termination.h"

namespace terminal {
namespace {

class HeadlessTerminal final : public Terminal {
public:
    explicit HeadlessTerminal(HeadlessAnswers answers) : answers_(std::move(answers)) {
        platform::installTerminationHandlers();
        events_.emplace(-1, platform::terminationWakeFd(), currentSignalMask());
    }

    std::string pollKey() override {
        platform::throwIfTerminationRequested();
        return std::exchange(answer_, {});
    }

    void wait(const ScreenImage&, const platform::WaitRequest& request) override {
        platform::throwIfTerminationRequested();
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
                                            ? platform::monotonicNowUs() + answers_.silenceLimitUs
                                            : -1;
        for (;;) {
            std::int64_t deadlineUs = request.wakeAtUs >= 0 ? request.wakeAtUs : silentAtUs;
            std::int64_t tickUs = -1;
            if (answers_.onTick) {
                tickUs = platform::monotonicNowUs() + answers_.tickIntervalUs;
                if (deadlineUs < 0 || tickUs < deadlineUs)
                    deadlineUs = tickUs;
                else
                    tickUs = -1;
            }
            if (sleepUntil(deadlineUs, request.fd))
                return;
            if (silentAtUs >= 0 && platform::monotonicNowUs() >= silentAtUs)
                throw DeviceSilent();
            if (tickUs < 0)
                return; // the request's own wake time
            tick();
        }
    }

    void forgetDevice() override { events_->forgetRequest(); }

    void bell() override {}
    void tone(int, int) override {}
    std::int64_t monotonicUs() override { return platform::monotonicNowUs(); }

    double secondsSinceMidnight() override { return platform::wallSecondsSinceMidnight(); }

private:
    void tick() {
        if (answers_.onTick)
            answers_.onTick();
    }

    // True when the descriptor became readable; false when the deadline came or another signal
    // ended the sleep. A termination signal throws.
    bool sleepUntil(std::int64_t deadlineUs, int fd) {
        const platform::Readiness ready = events_->sleepUntil(deadlineUs, fd);
        platform::throwIfTerminationRequested();
        return ready.request;
    }

    static sigset_t currentSignalMask() {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return mask;
    }

    HeadlessAnswers answers_;
    std::string answer_;
    // The precise timed wakes the bytes of an upload need; no terminal input to watch. Made once
    // the termination handlers have their wake pipe.
    std::optional<platform::EventWait> events_;
};

} // namespace

std::unique_ptr<Terminal> openHeadlessTerminal(HeadlessAnswers answers) {
    return std::make_unique<HeadlessTerminal>(std::move(answers));
}

} // namespace terminal
