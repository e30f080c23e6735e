// The simulated collector's log, read back: one event a line with its time in milliseconds.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct LogEvent {
    double ms;
    std::string what; // "rx", "tx", "dtr", "rts", "open", "erased", ...
    std::string value;
};

std::vector<LogEvent> readCollectorLog(const std::string& path);

// The bytes of every event of one kind ("rx" or "tx"), in order.
std::string loggedBytes(const std::vector<LogEvent>& log, const std::string& what);

} // namespace e2e
