// The one-shot four-second timer that guards the wait for the device's DSR.
#pragma once

#include <cstdint>

#include "platform/ending.h"

namespace devlink {

// Thrown when the timer fires during the DSR wait; caught only where the detection is handled:
// the main flow's restart point, whose handler reports that the device was not detected, and
// the screenless command.
struct DetectionTimeout : platform::Ending {
    DetectionTimeout() : Ending("device not detected") {}
};

struct DetectionTimer {
    bool armed = false;
    std::int64_t deadlineUs = 0;
    // When a timer armed from now on runs out at the latest (monotonic), set by a caller that
    // tries the detection again until a time of its own; -1, the menu's way, gives every timer
    // its four seconds.
    std::int64_t latestUs = -1;
};

inline constexpr std::int64_t kDetectionTimeoutUs = 4'000'000;

void armDetectionTimer(DetectionTimer& timer, std::int64_t nowUs);
void disarmDetectionTimer(DetectionTimer& timer);

// Throws DetectionTimeout when the armed timer has run out.
void checkDetectionTimer(const DetectionTimer& timer, std::int64_t nowUs);

} // namespace devlink
