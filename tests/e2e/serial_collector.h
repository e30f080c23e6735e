// vokitra-collector --serial as a process of a case's own, on one end of a pseudo-terminal, with
// the fake-modem preload carrying the null-modem cable's signals.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/plain_process.h"

namespace e2e {

struct SerialCollectorSetup {
    std::string device;                                   // the line, a pseudo-terminal's slave
    std::string target;                                   // PATH?options, as for sim: ports
    std::vector<std::string> extraArgs;                   // e.g. --line 9600,N,8,1
    std::vector<std::pair<std::string, std::string>> env; // the preload and its cable folder
    std::filesystem::path folder;                         // its output goes here
};

class SerialCollector {
public:
    // Starts it and waits until it serves. Throws std::runtime_error with what it said when it
    // does not come up.
    explicit SerialCollector(const SerialCollectorSetup& setup);
    ~SerialCollector();
    SerialCollector(const SerialCollector&) = delete;
    SerialCollector& operator=(const SerialCollector&) = delete;

    // Switches it off with a termination signal, as a user or a supervisor ends it; the signal
    // that ended it (the one sent, when it ended as asked), 0 when it exited instead, -1 when it
    // had to be killed.
    int stop(int signal = SIGTERM);
    std::string output() const;

private:
    std::filesystem::path output_;
    std::unique_ptr<PlainProcess> process_;
    int status_ = -1;
};

} // namespace e2e
