// Where the device protocol takes its keys, its clock and its waits from.
//
// Virtual, as the two seams are, because the protocol serves two programs that wait in
// different ways and may know neither: the full screen's waits must present the screen (the
// terminal draws only while the program waits), so its key source is the console; the
// screenless commands have no keys, the real clock and sleeps in the kernel. Both live as long
// as the program: a device taken at a register access keeps the clock until it is let go.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wait_request.h"

namespace platform {

class KeySource {
public:
    virtual ~KeySource() = default;

    // A PC key code: "" when no key is waiting, one byte for an ordinary key, 0 and the scan
    // code for an extended key. Never waits.
    virtual std::string pollKey() = 0;

    // Takes every key up to and including the first Esc typed so far and returns true, or takes
    // nothing and returns false when none is an Esc. Never waits.
    virtual bool takeKeysThroughEsc() = 0;

    // Sleeps until a key, the request's descriptor or its wake time, or a signal; may return
    // early, so callers look again.
    virtual void idle(const WaitRequest& request) = 0;

    // Monotonic time for timers and pacing.
    virtual std::int64_t monotonicUs() = 0;

    // Wall-clock seconds since local midnight, with a fractional part.
    virtual double secondsSinceMidnight() = 0;

    // The device whose descriptor the waits watched is closing.
    virtual void forgetDevice() noexcept {}
};

} // namespace platform
