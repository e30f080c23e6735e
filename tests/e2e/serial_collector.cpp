// Starting vokitra-collector --serial for a case and waiting for its "serving on" line.
#include "e2e/serial_collector.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace e2e {

// Runs the collector with both output streams in one file and polls that file until a first line
// is complete, the process ends or ten seconds pass. Only a "serving on" line lets construction
// succeed. The destructor calls stop(), which may also be called earlier.
SerialCollector::SerialCollector(const SerialCollectorSetup& setup)
    : output_(setup.folder / "serial-collector.out") {
    // A line left from an earlier start must not pass for this one's.
    std::filesystem::remove(output_);
    std::vector<std::string> args{VOKITRA_COLLECTOR_BINARY, "--serial", setup.device};
    args.insert(args.end(), setup.extraArgs.begin(), setup.extraArgs.end());
    args.push_back(setup.target);
    process_ = std::make_unique<PlainProcess>(PlainRun{.args = args,
                                                       .env = setup.env,
                                                       .workingDirectory = setup.folder,
                                                       .standardOutput = output_,
                                                       .standardError = output_});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output().find('\n') == std::string::npos && std::chrono::steady_clock::now() < end &&
           !process_->wait(std::chrono::milliseconds(5))) {
    }
    if (!output().starts_with("serving on ")) {
        // The destructor does not run when a constructor throws.
        stop();
        throw std::runtime_error("vokitra-collector did not come up; it said: " + output());
    }
}

SerialCollector::~SerialCollector() {
    stop();
}

int SerialCollector::stop(int signal) {
    // Already stopped: a later call, such as the destructor's, sends no signal and repeats the
    // first result.
    if (!process_)
        return status_;
    process_->signal(signal);
    status_ = process_->wait(std::chrono::seconds(5)) ? process_->exitSignal() : -1;
    process_.reset();
    return status_;
}

std::string SerialCollector::output() const {
    std::ifstream in(output_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace e2e
