// The two early endings of a device action, and the closing of its channels.
#pragma once

#include <cstdint>

namespace platform {
class File;
}

namespace devlink {

// How the device action running or run last ended, set as each ending is reached: Running from
// the start of establishing communication, Complete once an action's channels closed cleanly,
// Declined when the memory clear's warning was answered no.
enum class DeviceEnding { Running, Complete, Declined, Interrupted, Disconnected, Silent };
extern DeviceEnding deviceEnding;

// Closes output (reporting a failure to write out what it holds, as its own error code) when
// given and open, then the serial channel and every other channel.
void closeChannels(platform::File* output = nullptr);

// Esc, or the user's E: channels closed first, then the message until a key.
void endInterrupted(platform::File* output = nullptr);

// DSR lost: the message until a key, then the channels closed.
void endDisconnected(platform::File* output = nullptr);

// How long a caller without a screen lets the device send nothing before its action gives up with
// the Silent ending; -1, the menu's way, waits for ever.
extern std::int64_t silenceLimitUs;

// When a wait for the device's next byte that starts now gives up: -1 without a limit.
std::int64_t silentAtUs();

// The device fell silent for longer than its caller allows: the channels closed, no message.
void endSilent(platform::File* output = nullptr);

} // namespace devlink
