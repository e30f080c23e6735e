// Echo latency: when each byte of the collector's memory first showed on the upload's screen,
// set against the byte's arrival in the collector's log.
#pragma once

#include "e2e/vterm_session.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct LineCase;

// Follows the echo on the screen as the terminal output is read: when each byte of the memory
// first showed. Records are 39 characters and an LF; the LF shows only as the next record's
// start, so only the characters are timed. A row shows a record whose number it shows whole, or
// else the one after the highest number on the screen, the record being echoed.
class EchoWatch {
public:
    explicit EchoWatch(std::string_view memory);

    void look(const e2e::VtermSession& s);

    // When the byte at index showed, on the steady clock in ms, or -1 when it never did.
    double shownAtMs(std::size_t index) const { return shownAtMs_[index]; }

private:
    std::optional<std::size_t> numberShown(const std::string& row) const;
    std::size_t shownPrefix(const std::string& row, std::size_t record) const;

    std::string_view memory_;
    std::vector<double> shownAtMs_;
    std::size_t seen_ = 0;
};

// From a byte's arrival to the read of the terminal output that showed it.
struct EchoLatency {
    double medianMs = 0;
    double maxMs = 0;
    std::size_t bytes = 0; // how many bytes were timed
};

// The collector's log must be kept on the monotonic clock (log-clock=monotonic), the clock the
// watch reads.
EchoLatency echoLatency(const std::string& logPath, const LineCase& line, const EchoWatch& watch,
                        std::size_t memoryBytes);

} // namespace bench
