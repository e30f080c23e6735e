// The one-shot four-second timer that guards the wait for the device's DSR.
#pragma once

#include <cstdint>

// POSIX declares a function ::link in <unistd.h>, which <memory> pulls in, and a namespace of
// that name beside it is ill-formed. Inside an inline namespace it is not, and link:: still finds
// it: the name before :: is looked up among namespaces and types only.
inline namespace vokitra {
namespace link {

// Thrown when the timer fires during the DSR wait; caught only at the main flow's restart
// point, whose handler reports that the device was not detected.
struct DetectionTimeout {};

struct DetectionTimer {
    bool armed = false;
    std::int64_t deadlineUs = 0;
};
extern DetectionTimer detectionTimer;

inline constexpr std::int64_t kDetectionTimeoutUs = 4'000'000;

void armDetectionTimer();
void disarmDetectionTimer();

// Throws DetectionTimeout when the armed timer has run out.
void checkDetectionTimer();

} // namespace link
} // namespace vokitra
