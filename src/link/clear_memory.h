// Erasing the device's memory after the user confirms a warning.
#pragma once

namespace devlink {

// Finds the device, warns, and after Y sends CLEAR and CR, reads the reply up to its CR and
// answers OK and CR, each byte sent after a pause of more than 0.2 seconds.
void clearDeviceMemory();

// More than 0.2 seconds on the wall clock, counted across midnight.
void pauseBeforeByte();

} // namespace devlink
