// Erasing the device's memory after the user confirms a warning.
#pragma once

#include <cstddef>
#include <string>

namespace devlink {

// The reply of the memory clear running or run last, as the device sent it before its CR (its
// first kClearReplyKept bytes). Nothing examines it: whatever the reply, the closing answer
// follows, so a line that echoes is "cleared" too, and a caller can only show what came.
extern std::string clearReply;
inline constexpr std::size_t kClearReplyKept = 80;

// Finds the device, warns, and after Y sends CLEAR and CR, reads the reply up to its CR and
// answers OK and CR, each byte sent after a pause of more than 0.2 seconds.
void clearDeviceMemory();

// More than 0.2 seconds on the wall clock, counted across midnight.
void pauseBeforeByte();

} // namespace devlink
