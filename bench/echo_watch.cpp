// Times the upload's echo: reads the memory's records back off the echo window.
#include "bench/echo_watch.h"

#include "bench/bench_support.h"

#include <algorithm>
#include <stdexcept>

namespace bench {

namespace {

// The echo window of the uploads.
constexpr int kEchoTop = 4;
constexpr int kEchoBottom = 18;

// On Linux the steady clock is the monotonic clock, so these values can be subtracted from log
// times kept with log-clock=monotonic.
double monotonicMs(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

} // namespace

// Only a view of the memory is kept, so the caller's text must outlive the watch.
EchoWatch::EchoWatch(std::string_view memory) : memory_(memory), shownAtMs_(memory.size(), -1) {}

// Finds how far into the memory the screen has got and gives the bytes new since the last look one
// common time. Rows with a whole record number are placed first; the others can be placed only
// once the highest number is known.
void EchoWatch::look(const e2e::VtermSession& s) {
    const double nowMs = monotonicMs(Clock::now());
    std::size_t shown = 0;
    std::optional<std::size_t> highest;
    std::vector<std::string> partial;
    for (int r = kEchoTop; r <= kEchoBottom; ++r) {
        std::string row = s.text(r, 1, kRecordLength - 1);
        if (const auto record = numberShown(row)) {
            highest = std::max(highest.value_or(0), *record);
            // Record 2 with 15 characters showing gives 2 * 40 + 15 = 95, so bytes 0 to 94 have
            // been shown.
            shown = std::max(shown, *record * kRecordLength + shownPrefix(row, *record));
        } else {
            partial.push_back(std::move(row));
        }
    }
    // With no whole number on the screen, the record being echoed is taken to be the first.
    const std::size_t next = highest ? *highest + 1 : 0;
    for (const std::string& row : partial) {
        // A row that matches nothing must not count, or the LF before the next record would be
        // marked as shown.
        if (const std::size_t n = shownPrefix(row, next); n > 0)
            shown = std::max(shown, next * kRecordLength + n);
    }
    // seen_ never goes back, so a byte keeps its first time after its row has scrolled away.
    for (; seen_ < shown && seen_ < memory_.size(); ++seen_)
        shownAtMs_[seen_] = nowMs;
}

// The record whose "RECORD 1nnnnn " the row begins with.
std::optional<std::size_t> EchoWatch::numberShown(const std::string& row) const {
    constexpr std::string_view kWord = "RECORD ";
    constexpr std::size_t kDigits = 6;
    // The blank after the digits proves the number complete; "RECORD 1000" is still being echoed
    // and is left to the second pass.
    if (!row.starts_with(kWord) || row.size() <= kWord.size() + kDigits ||
        row[kWord.size() + kDigits] != ' ')
        return std::nullopt;
    std::size_t number = 0;
    for (std::size_t i = kWord.size(); i < kWord.size() + kDigits; ++i) {
        if (row[i] < '0' || row[i] > '9')
            return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(row[i] - '0');
    }
    // The lower bound is tested first because the subtraction is unsigned. With 4000 bytes of
    // memory, 100099 is the last number accepted.
    if (number < 100000 || (number - 100000) * kRecordLength >= memory_.size())
        return std::nullopt;
    return number - 100000;
}

// Leading characters of the record that the row shows.
std::size_t EchoWatch::shownPrefix(const std::string& row, std::size_t record) const {
    const std::size_t at = record * kRecordLength;
    if (at >= memory_.size())
        return 0;
    const std::string_view text = memory_.substr(at, kRecordLength - 1);
    std::size_t n = 0;
    while (n < text.size() && n < row.size() && row[n] == text[n])
        ++n;
    return n;
}

EchoLatency echoLatency(const std::string& logPath, const LineCase& line, const EchoWatch& watch,
                        std::size_t memoryBytes) {
    const auto events = eventsFromEnq(logPath);
    // The log's time is the byte's start on the line; it has arrived one character later.
    const double characterMs = 1000.0 / lineLimit(line);
    std::vector<double> latencies;
    std::size_t index = 0;
    // The nth tx after the ENQ is matched with byte n of the memory, and stopping at memoryBytes
    // leaves out the EOT. memoryBytes must not exceed the watch's memory, as shownAtMs does not
    // check its index.
    for (auto e = events.begin(); e != events.end() && index < memoryBytes; ++e) {
        if (e->what != "tx")
            continue;
        const double shownMs = watch.shownAtMs(index);
        // Skips the LFs, at index 39, 79 and so on, and bytes no look caught; both still advance
        // the index.
        if (index % kRecordLength != kRecordLength - 1 && shownMs >= 0)
            latencies.push_back(std::max(0.0, shownMs - (e->ms + characterMs)));
        ++index;
    }
    if (latencies.empty())
        throw std::runtime_error("no echoed byte was seen on the screen");
    std::sort(latencies.begin(), latencies.end());
    // For an even count this is the upper of the two middle values.
    return {.medianMs = latencies[latencies.size() / 2],
            .maxMs = latencies.back(),
            .bytes = latencies.size()};
}

} // namespace bench
