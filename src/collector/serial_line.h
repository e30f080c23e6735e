// The simulated collector served on a serial line wired null-modem to the PC: the PC's DTR
// arrives as this side's DSR and its RTS as this side's CTS, and the model's DSR and CTS go out
// on this side's DTR and RTS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ports/sim_collector.h"
#include "ports/uart.h"

namespace collector {

struct SerialLine {
    std::string device;
    // The frame the collector's own port is set to, as a real collector's is.
    ports::LineSettings line;
};

// "SPEED,PARITY,BITS,STOP" (9600,E,7,2); nullopt for a frame the line cannot carry.
std::optional<ports::LineSettings> parseLineSettings(std::string_view text);

// Takes the device, prints "serving on DEVICE" on standard output, and serves the model on it
// until a termination signal (whose handlers the caller installed), then switches its lines off
// and gives the device back. Throws
// PlatformError when the device cannot be had, the model cannot be made, or the line hangs up.
void serveSerialLine(const SerialLine& line, ports::SimulatedCollectorOptions device);

} // namespace collector
