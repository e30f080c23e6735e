// The early endings of a device action, and the closing of its channels.
#pragma once

#include <cstdint>

#include "link/device_link.h"
#include "link/device_observer.h"

namespace platform {
class File;
}

namespace devlink {

// Closes output (reporting a failure to write out what it holds, as its own error code) when
// given and open, then the serial channel and every other channel.
void closeChannels(DeviceLink& link, platform::File* output = nullptr);

// Esc, or the user's E: channels closed first, then the observer told.
void endInterrupted(DeviceLink& link, DeviceAction action, DeviceObserver& observer,
                    platform::File* output = nullptr);

// DSR lost: the observer told, then the channels closed.
void endDisconnected(DeviceLink& link, DeviceAction action, DeviceObserver& observer,
                     platform::File* output = nullptr);

// When a wait for the device's next byte that starts now gives up: -1 without a limit.
std::int64_t silentAtUs(const DeviceLink& link);

// The device fell silent for longer than its caller allows: the channels closed, then the
// observer told.
void endSilent(DeviceLink& link, DeviceAction action, DeviceObserver& observer,
               platform::File* output = nullptr);

} // namespace devlink
