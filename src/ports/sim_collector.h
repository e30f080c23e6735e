// The simulated collector behind "sim:" ports: an in-process model of the device on the line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ports/uart.h"

namespace ports {

// What a "sim:PATH?key=value&..." target asks of the model.
struct SimulatedCollectorOptions {
    std::string memoryPath;                   // the device's memory, read as its bytes are sent
    bool dsrAnswers = true;                   // dsr=on|off
    std::int64_t dsrDelayUs = 0;              // dsr-delay=MS, from the rise of DTR
    std::uint8_t terminator = 10;             // term=LF|CR|TAB|ETX
    std::string reply = "CLEARED";            // reply=TEXT, sent before its CR
    std::optional<std::int64_t> dropDsrAfter; // drop-dsr-after=N bytes sent
    std::optional<std::int64_t> stallAfter;   // stall-after=N bytes sent
    bool realtime = false;                    // realtime=0|1
    std::string logPath;                      // log=FILE, appended to; empty for none
    // log-clock=model|monotonic: the log's times count from the model's start, or are the
    // system's monotonic clock, which another process can line up with its own.
    bool logMonotonic = false;
};

// How every detail of the model's failures starts, so that a program which is nothing but the
// model can leave it out.
inline constexpr std::string_view kSimulatedCollectorFault = "simulated collector: ";

// target is the text after "sim:". Throws PlatformError 68 (the device is absent) with a detail
// naming what is wrong.
SimulatedCollectorOptions parseSimulatedCollectorTarget(std::string_view target);

// Opens the memory file and the log; both failures are 68 as well.
std::unique_ptr<Uart> makeSimulatedCollector(const SimulatedCollectorOptions& options,
                                             MicrosClock clock);

} // namespace ports
