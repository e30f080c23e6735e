// The detection timer on the console's monotonic clock.
#include "link/detection_timer.h"

#include "screen/console.h"

inline namespace vokitra {
namespace link {

DetectionTimer detectionTimer;

void armDetectionTimer() {
    detectionTimer.armed = true;
    detectionTimer.deadlineUs = screen::Console::monotonicUs() + kDetectionTimeoutUs;
}

void disarmDetectionTimer() {
    detectionTimer.armed = false;
}

void checkDetectionTimer() {
    if (detectionTimer.armed && screen::Console::monotonicUs() >= detectionTimer.deadlineUs)
        throw DetectionTimeout{};
}

} // namespace link
} // namespace vokitra
