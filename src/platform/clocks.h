// The machine's two clocks as the console offers them: monotonic microseconds and the wall
// clock's seconds since local midnight.
#pragma once

#include <cstdint>

namespace platform {

std::int64_t monotonicNowUs() noexcept;

// With a fractional part.
double wallSecondsSinceMidnight() noexcept;

} // namespace platform
