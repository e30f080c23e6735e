// The screenless upload's progress on standard error: a redrawn line on a terminal, plain lines
// elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// What one progress line shows.
struct ProgressFigures {
    bool started = false; // ENQ has gone out: before, the command waits for the device
    std::int64_t records = 0;
    std::int64_t bytes = 0;
    double transferSeconds = 0; // since ENQ: the rate's time
    double elapsedSeconds = 0;  // since the command started
    // The line's limit: baud over the bits of one character; 0 for a device that does not keep
    // to it (the simulated collector without realtime=1).
    double lineBytesPerSecond = 0;
};

// "records 120, bytes 4800, 871 B/s (99.8% of the line), 0:05.5"; "(unpaced)" without a limit.
std::string progressText(const ProgressFigures& figures);

enum class ProgressStyle {
    Redrawn, // a terminal: one line rewritten in place, at most 10 times a second
    Plain,   // anything else: a line every 100 records or 10 seconds of the transfer
    Silent,  // --quiet
};

// Decides when a line is due and writes it; the owner feeds it figures as they change and as
// time passes. Nothing is due before the transfer has started: the wait for the device says
// what it waits for itself.
class ProgressReport {
public:
    ProgressReport(ProgressStyle style, std::function<void(std::string_view)> write)
        : style_(style), write_(std::move(write)) {}

    // nowUs is any monotonic clock in microseconds.
    void update(const ProgressFigures& figures, std::int64_t nowUs);

    // Brings a redrawn line up to the last figures and ends it, so that what follows starts on a
    // line of its own.
    void finish(const ProgressFigures& last);

private:
    void redraw(const ProgressFigures& figures);

    ProgressStyle style_;
    std::function<void(std::string_view)> write_;
    std::int64_t lastLineUs_ = -1;
    std::int64_t lastRecords_ = 0;
    bool lineOpen_ = false;
    std::string lastText_;
};

} // namespace shell
