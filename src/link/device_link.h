// The device link's records: the serial port, the detection timer, and how the device action
// running or run last went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/detection_timer.h"
#include "link/device_observer.h"
#include "link/serial_port.h"
#include "platform/key_source.h"

namespace devlink {

struct DeviceLink {
    explicit DeviceLink(platform::KeySource& keys) : port(keys) {}

    SerialPort port;
    DetectionTimer detection;
    DeviceEnding ending = DeviceEnding::Running;
    // How long a caller without a screen lets the device send nothing before its action gives up
    // with the Silent ending; -1, the menu's way, waits for ever.
    std::int64_t silenceLimitUs = -1;
    // The reply of the memory clear running or run last, as the device sent it before its CR (its
    // first kClearReplyKept bytes). Nothing examines it: whatever the reply, the closing answer
    // follows, so a line that echoes is "cleared" too, and a caller can only show what came.
    std::string clearReply;

    platform::KeySource& keys() const { return port.keys(); }
};

inline constexpr std::size_t kClearReplyKept = 80;

} // namespace devlink
