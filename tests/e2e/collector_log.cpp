// Parsing the simulated collector's log lines.
#include "e2e/collector_log.h"

#include <fstream>
#include <sstream>

namespace e2e {

// Reads a log line by line into events, from which loggedBytes rebuilds the byte stream of one
// kind.
std::vector<LogEvent> readCollectorLog(const std::string& path) {
    std::vector<LogEvent> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LogEvent e;
        fields >> e.ms >> e.what;
        // Takes the rest of the line, so a value may hold spaces; a missing one stays empty.
        std::getline(fields >> std::ws, e.value);
        events.push_back(e);
    }
    return events;
}

// Values are read as hexadecimal: "45" gives 'E'.
std::string loggedBytes(const std::vector<LogEvent>& log, const std::string& what) {
    std::string bytes;
    for (const auto& e : log)
        if (e.what == what)
            bytes.push_back(static_cast<char>(std::stoi(e.value, nullptr, 16)));
    return bytes;
}

} // namespace e2e
