// A terminal with no presenter, for the commands that run without a screen.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/ending.h"
#include "terminal/terminal.h"

namespace terminal {

// What a headless terminal answers and whom it wakes.
struct HeadlessAnswers {
    // The keys that answer the program's prompts, one each time the program waits for a key and
    // nothing else; none is typed at any other time. Once they are used up such a wait sleeps
    // until a termination signal.
    std::deque<std::string> keys;
    // Called at every wait and at least every tickIntervalUs while the program sleeps.
    std::function<void()> onTick;
    std::int64_t tickIntervalUs = 100'000;
    // A wait that only the device or a key could end (no wake time) and that lasts this long
    // throws DeviceSilent; -1 waits for ever.
    std::int64_t silenceLimitUs = -1;
};

// The device kept a wait with no other end going for longer than HeadlessAnswers allows.
struct DeviceSilent : platform::Ending {
    DeviceSilent() : Ending("device fell silent") {}
};

// Never reads or writes a terminal and needs no TERM: drawing stays in the console model,
// tones and bells are silent, and waits sleep in the kernel on the request's descriptor, its wake
// time and the termination wake pipe, on the real clocks.
std::unique_ptr<Terminal> openHeadlessTerminal(HeadlessAnswers answers);

} // namespace terminal
