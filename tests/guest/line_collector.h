// vokitra-collector on the host's end of a test machine's line, in its serial mode, with the
// fake-modem preload carrying the null-modem cable's signals.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace guest {

struct LineCollectorSetup {
    std::string device;                 // the line's host end, a pseudo-terminal's slave
    std::string target;                 // PATH?options, as for sim: ports
    std::vector<std::string> extraArgs; // e.g. --line 9600,N,8,1
    std::filesystem::path cables;       // the preload's null-modem folder
    std::string preload;
    std::filesystem::path lockDir;
};

class LineCollector {
public:
    // Starts it and waits until it serves. Throws std::runtime_error with what it said when it
    // does not come up.
    explicit LineCollector(const LineCollectorSetup& setup);
    ~LineCollector();
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;

    // Switches it off with SIGTERM, as a user ends it; its exit status, -1 when it had to be
    // killed.
    int stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace guest
