// Reads a process's state, peak memory, open descriptors, handled signals and children from /proc.
#include "e2e/process_status.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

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

namespace {

// The text after "name:" on the line of /proc/PID/status that starts with it.
std::optional<std::string> statusField(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ':')
            return line.substr(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<long> peakResidentKiB(pid_t pid) {
    const auto field = statusField(pid, "VmHWM");
    long kib = 0;
    if (field && std::istringstream(*field) >> kib)
        return kib;
    return std::nullopt;
}

std::optional<int> openDescriptors(pid_t pid) {
    std::error_code ec;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec))
        ++count;
    if (ec)
        return std::nullopt;
    return count;
}

std::optional<std::uint64_t> caughtSignals(pid_t pid) {
    const auto field = statusField(pid, "SigCgt");
    std::uint64_t mask = 0;
    if (field && std::istringstream(*field) >> std::hex >> mask)
        return mask;
    return std::nullopt;
}

std::optional<pid_t> firstChild(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::ifstream in("/proc/" + id + "/task/" + id + "/children");
    pid_t child = 0;
    if (in >> child)
        return child;
    return std::nullopt;
}

} // namespace e2e
