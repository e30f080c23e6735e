// The message boxes with which a device action ends early on the full screen.
#pragma once

#include "link/device_observer.h"

namespace screen {
class Console;
}

namespace devlink {

// Interrupted and Disconnected: the whole screen the window again, the box with the alert tone
// until a key, and the box gone. Any other ending shows nothing.
void showEndingMessage(screen::Console& console, DeviceEnding ending);

} // namespace devlink
