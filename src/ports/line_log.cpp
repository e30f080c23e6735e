// Appending line events, one write a line, with their times in milliseconds.
#include "ports/line_log.h"

#include "platform/termination.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace ports {

namespace {

// Longer events (a long device name) are cut: a log line stays one short write.
constexpr std::size_t kLongestLine = 320;

int timeText(char* out, std::size_t size, std::int64_t us) {
    // A negative time would put a minus sign into the remainder as well, so it is raised to 0.
    // 12345 gives "12.345" and 5 gives "0.005".
    us = std::max<std::int64_t>(0, us);
    return std::snprintf(out, size, "%lld.%03lld", static_cast<long long>(us / 1000),
                         static_cast<long long>(us % 1000));
}

} // namespace

LineLog::LineLog(const std::string& path) {
    // Never blocks: a FIFO named as the log must not hold the line, nor a termination signal.
    do {
        fd_ = ::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    } while (fd_ < 0 && platform::retryInterrupted(errno));
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
LineLog::LineLog(LineLog&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LineLog& LineLog::operator=(LineLog&& other) noexcept {
    // The descriptor held before passes to other and is closed when other is destroyed.
    std::swap(fd_, other.fd_);
    return *this;
}

LineLog::~LineLog() {
    if (fd_ >= 0)
        ::close(fd_);
}

void LineLog::write(std::int64_t timeUs, std::string_view event) const noexcept {
    if (fd_ < 0)
        return;
    std::array<char, kLongestLine> line{};
    const auto stamp = static_cast<std::size_t>(timeText(line.data(), line.size(), timeUs));
    // Overwrites the terminating null that snprintf left; the line is written by its length.
    line[stamp] = ' ';
    // The 2 keeps room for the blank and the newline. After a stamp of 6 characters such as
    // "12.345", up to 312 of the 320 bytes are left for the event.
    const std::size_t length = std::min(event.size(), line.size() - stamp - 2);
    std::copy_n(event.data(), length, line.data() + stamp + 1);
    line[stamp + 1 + length] = '\n';
    // Logging leaves errno as it was, so a caller can log between a failed call and reading its
    // reason. A failed write is dropped.
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = ::write(fd_, line.data(), stamp + length + 2);
    errno = savedErrno;
}

void LineLog::writeUntimed(std::string_view text) const noexcept {
    if (fd_ < 0)
        return;
    std::array<char, kLongestLine> line{};
    // One byte is kept for the newline, so text beyond 319 bytes is cut.
    const std::size_t length = std::min(text.size(), line.size() - 1);
    std::copy_n(text.data(), length, line.data());
    line[length] = '\n';
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = ::write(fd_, line.data(), length + 1);
    errno = savedErrno;
}

std::array<char, 2> hexDigits(std::uint8_t byte) noexcept {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    // The high four bits come first: 0x5A gives '5', then 'A'.
    return {kHex[byte >> 4], kHex[byte & 0x0F]};
}

std::array<char, 5> byteEvent(std::string_view direction, std::uint8_t byte) noexcept {
    const std::array<char, 2> hex = hexDigits(byte);
    // The direction needs at least two characters, and those after the second are ignored. The
    // result has no terminating null.
    return {direction[0], direction[1], ' ', hex[0], hex[1]};
}

std::string millisecondsText(std::int64_t us) {
    std::array<char, 32> text{};
    const int length = timeText(text.data(), text.size(), us);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

} // namespace ports
