// Reads a process's state and peak memory from /proc.
#include "e2e/process_status.h"

#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

bool processStopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The state follows the command name, which is in parentheses and may hold anything.
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() &&
           (line[nameEnd + 2] == 'T' || line[nameEnd + 2] == 't');
}

std::optional<long> peakResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long kib = 0;
            if (fields >> kib)
                return kib;
        }
    }
    return std::nullopt;
}

} // namespace e2e
