// The key source of the commands that run without a screen: no keys, the real clocks, and
// waits that sleep in the kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/event_wait.h"
#include "platform/key_source.h"

namespace platform {

class SystemKeySource final : public KeySource {
public:
    // Installs the termination handlers: a termination signal ends every wait and key poll by
    // throwing TerminationRequested.
    explicit SystemKeySource(std::int64_t tickIntervalUs = 100'000);

    // Called at every wait and at least every tick interval while it sleeps, so that its owner
    // can report progress while the device is quiet; an empty one ends the ticks.
    void onTick(std::function<void()> tick) { onTick_ = std::move(tick); }

    // Never a key; a termination signal throws.
    std::string pollKey() override;
    bool takeKeysThroughEsc() override;

    // Sleeps until the request's descriptor is readable or its wake time has come (for ever
    // without either, but for a signal), ticking meanwhile.
    void idle(const WaitRequest& request) override;

    std::int64_t monotonicUs() override;
    double secondsSinceMidnight() override;
    void forgetDevice() noexcept override;

private:
    void tick();
    // True when the descriptor became readable; false when the deadline came or another signal
    // ended the sleep. A termination signal throws.
    bool sleepUntil(std::int64_t deadlineUs, int fd);

    std::function<void()> onTick_;
    std::int64_t tickIntervalUs_;
    // The precise timed wakes the bytes of an upload need; no terminal input to watch. Made once
    // the termination handlers have their wake pipe.
    std::optional<EventWait> events_;
};

} // namespace platform
