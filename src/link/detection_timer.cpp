// The detection timer on the clock its caller reads.
#include "link/detection_timer.h"

namespace devlink {

// Keeps a deadline that the caller must poll: nothing fires by itself, and checkDetectionTimer
// throws once the time passed in reaches it. Arming at 1'000'000 with latestUs 3'000'000 gives
// 3'000'000, not 5'000'000.
void armDetectionTimer(DetectionTimer& timer, std::int64_t nowUs) {
    timer.armed = true;
    timer.deadlineUs = nowUs + kDetectionTimeoutUs;
    if (timer.latestUs >= 0 && timer.latestUs < timer.deadlineUs)
        timer.deadlineUs = timer.latestUs;
}

void disarmDetectionTimer(DetectionTimer& timer) {
    timer.armed = false;
}

void checkDetectionTimer(const DetectionTimer& timer, std::int64_t nowUs) {
    if (timer.armed && nowUs >= timer.deadlineUs)
        throw DetectionTimeout();
}

} // namespace devlink
