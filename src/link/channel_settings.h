// Reading a serial channel's text: the line specification and the option list after it.
#pragma once

#include <string_view>

#include "ports/uart.h"

namespace devlink {

enum class Port { Com1 = 1, Com2 = 2 };

// The port a line specification drives: COM1 when it starts "COM1", COM2 for anything else.
Port portOf(std::string_view lineSpec);

// Everything a serial channel's text fixes. Time-outs are in milliseconds, 0 meaning the line
// is not watched.
struct ChannelSettings {
    Port port = Port::Com1;
    ports::LineSettings line{};
    bool raiseRts = true;
    int ctsTimeoutMs = 1000;
    int dsrTimeoutMs = 1000;
    int cdTimeoutMs = 0;
    int transmitBufferBytes = 128;
    int receiveBufferBytes = 256;
};

// Parses "COMn: baud,parity,data,stop" followed by options, each introduced by a comma: RS, CS[n],
// DS[n], CD[n], TB n, RB n. Throws PlatformError 64 for anything malformed or unknown, and for a
// parity other than none with 8 data bits.
ChannelSettings parseChannelText(std::string_view text);

} // namespace devlink
