// The memory clear's exchange with the device: paced command, reply, paced answer.
#pragma once

#include <string_view>

#include "link/device_link.h"
#include "link/device_observer.h"
#include "platform/key_source.h"

namespace devlink {

// With the device found: opens the channel, sends CLEAR and CR, reads the reply up to its CR
// under the RTS handshake (keeping it in link.clearReply) and answers OK and CR, each byte sent
// after a pause of more than 0.2 seconds. Esc from the key source before a reply byte ends it
// as interrupted, DSR off as disconnected, silence beyond the link's limit as silent.
void runClearExchange(DeviceLink& link, std::string_view lineSpec, DeviceObserver& observer);

// More than 0.2 seconds on the key source's wall clock, counted across midnight.
void pauseBeforeByte(platform::KeySource& keys);

} // namespace devlink
