// The program under test with no terminal at all: standard input from /dev/null, standard output
// and error into files, and no TERM in its environment.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace e2e {

struct PlainRun {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env{};
    std::filesystem::path workingDirectory;
    // Where standard output goes; opened for appending, so what it held stays before the output.
    std::filesystem::path standardOutput;
    std::filesystem::path standardError;
};

class PlainProcess {
public:
    explicit PlainProcess(const PlainRun& run);
    ~PlainProcess();
    PlainProcess(const PlainProcess&) = delete;
    PlainProcess& operator=(const PlainProcess&) = delete;

    void signal(int number) const;

    // Waits for the end; false when it did not come in time.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // The exit status, or -1 when a signal ended it.
    int exitStatus() const { return exitStatus_; }
    int exitSignal() const { return exitSignal_; }
    // Its peak resident memory in KiB since its exec, as last seen while it ran, once it has
    // ended (one that ended at once: the whole process's peak, the fork's copy included).
    long peakResidentKiB() const { return peakResidentKiB_; }
    // The most descriptors it was seen to hold open while it ran (the looks are 5 ms apart).
    int mostDescriptors() const { return mostDescriptors_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int exitStatus_ = -1;
    int exitSignal_ = 0;
    long peakResidentKiB_ = 0;
    int mostDescriptors_ = 0;
};

} // namespace e2e
