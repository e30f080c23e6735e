// The detection timer on the console's monotonic clock.
#include "link/detection_timer.h"

#include "screen/console.h"

namespace devlink {

DetectionTimer detectionTimer;
std::int64_t detectionLatestUs = -1;

void armDetectionTimer() {
    detectionTimer.armed = true;
    detectionTimer.deadlineUs = screen::Console::monotonicUs() + kDetectionTimeoutUs;
    if (detectionLatestUs >= 0 && detectionLatestUs < detectionTimer.deadlineUs)
        detectionTimer.deadlineUs = detectionLatestUs;
}

void disarmDetectionTimer() {
    detectionTimer.armed = false;
}

void checkDetectionTimer() {
    if (detectionTimer.armed && screen::Console::monotonicUs() >= detectionTimer.deadlineUs)
        throw DetectionTimeout();
}

} // namespace devlink
