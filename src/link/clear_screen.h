// The memory clear on the full screen: its warning, its title and its closing message.
#pragma once

#include <string_view>

#include "link/device_link.h"
#include "link/device_observer.h"

namespace screen {
class Console;
}

namespace devlink {

// The menu's memory clear: finds the device, warns, and after Y runs the exchange; N or Esc at
// the warning ends it as Declined with nothing sent.
void clearDeviceMemory(DeviceLink& link, std::string_view lineSpec, screen::Console& console,
                       DeviceObserver& observer);

// The warning until Y, N or Esc; true for Y. Keys typed before it shows answer nothing.
bool confirmClear(screen::Console& console);

// Row 1 titles the clear in bright white on black.
void drawClearingTitle(screen::Console& console);

// Two line ends, the closing message and a key.
void showCleared(screen::Console& console);

} // namespace devlink
