// The log of line events that the simulated collector and the protocol trace share: one line an
// event, its time in milliseconds with three decimals first, each line one write(2).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ports/uart.h"

namespace ports {

class LineLog {
public:
    // Writes nowhere.
    LineLog() = default;
    // Appends to path, created when absent; when it cannot be opened, isOpen() is false and errno
    // says why.
    explicit LineLog(const std::string& path);
    LineLog(LineLog&& other) noexcept;
    LineLog& operator=(LineLog&& other) noexcept;
    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;
    ~LineLog();

    bool isOpen() const noexcept { return fd_ >= 0; }

    // "12.345 event": timeUs, not negative, in milliseconds. One write a line, so that a program
    // killed at any moment leaves whole lines, and lines of processes sharing the file never mix.
    void write(std::int64_t timeUs, std::string_view event) const noexcept;

    // A line of text without a time, as one write as well: a trace's header.
    void writeUntimed(std::string_view text) const noexcept;

private:
    int fd_ = -1;
};

// "05": a byte in hex, as the log writes it.
std::array<char, 2> hexDigits(std::uint8_t byte) noexcept;

// "rx 05": a byte the device received (the program sent it) or, with "tx", one the device sent.
std::array<char, 5> byteEvent(std::string_view direction, std::uint8_t byte) noexcept;

// Milliseconds with three decimals, as the log writes a time: "12.345".
std::string millisecondsText(std::int64_t us);

} // namespace ports
