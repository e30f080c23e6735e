// A pseudo-terminal standing for a serial device, with the test process as the collector on its
// far side.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

class PtyCollector {
public:
    // The answers are sent one at a time: the first once the program has sent anything (its
    // ENQ), each next one once the program acknowledged the one before.
    explicit PtyCollector(std::vector<std::string> answers);
    PtyCollector(const PtyCollector&) = delete;
    PtyCollector& operator=(const PtyCollector&) = delete;
    ~PtyCollector();

    // The device's path, for --com1.
    const std::string& device() const { return device_; }

    // Plays the collector until finished() is true or the time has passed; returns what the
    // program sent.
    std::string serve(const std::function<bool()>& finished, std::chrono::seconds timeout);

private:
    std::vector<std::string> answers_;
    std::string device_;
    int master_ = -1;
    int keepOpen_ = -1;
};

} // namespace e2e
