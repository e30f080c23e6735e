// What a wait may end on besides a key or a signal: both seams ask for their sleeps in it.
#pragma once

#include <cstdint>

namespace platform {

// What a wait may end on besides a key or a signal. -1 means "not this".
struct WaitRequest {
    int fd = -1;                // readable descriptor (a serial device)
    std::int64_t wakeAtUs = -1; // monotonic time in microseconds
};

} // namespace platform
