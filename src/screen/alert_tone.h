// The two short beeps sounded after every error, time-out and device-action message.
#pragma once

namespace screen {

class Console;

// 600 Hz for one tick, one tick of silence, 600 Hz for one tick.
void AlertTone(Console& console);

} // namespace screen
