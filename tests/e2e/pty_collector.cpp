// Playing the collector on a pseudo-terminal's far side: each record once the one before was
// acknowledged.
#include "e2e/pty_collector.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace e2e {

PtyCollector::PtyCollector(std::vector<std::string> answers) : answers_(std::move(answers)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    device_ = ::ptsname(master_);
    // Held open so that the far side shows no hang-up before the program opens the device.
    keepOpen_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
}

PtyCollector::~PtyCollector() {
    if (keepOpen_ >= 0)
        ::close(keepOpen_);
    if (master_ >= 0)
        ::close(master_);
}

std::string PtyCollector::serve(const std::function<bool()>& finished,
                                std::chrono::seconds timeout) {
    std::string received;
    std::size_t next = 0;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!finished() && std::chrono::steady_clock::now() < until) {
        pollfd fd{.fd = master_, .events = POLLIN, .revents = 0};
        if (::poll(&fd, 1, 20) > 0) {
            std::array<char, 64> buffer{};
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0)
                received.append(buffer.data(), static_cast<std::size_t>(n));
        }
        // ENQ first, then one ACK for each record sent.
        const auto acks =
            static_cast<std::size_t>(std::count(received.begin(), received.end(), '\x06'));
        if (!received.empty() && next < answers_.size() && acks == next) {
            const std::string& answer = answers_[next++];
            if (::write(master_, answer.data(), answer.size()) !=
                static_cast<ssize_t>(answer.size()))
                throw std::runtime_error("the pseudo-terminal took less than was written");
        }
    }
    return received;
}

} // namespace e2e
