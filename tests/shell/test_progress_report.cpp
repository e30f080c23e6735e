// The screenless upload's progress: what a line says, and when a line is due in each style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/progress_report.h"

namespace {

using shell::ProgressFigures;
using shell::ProgressReport;
using shell::ProgressStyle;

// 9600 baud 7E2: eleven bits a character.
constexpr double kLine9600 = 9600.0 / 11;

TEST(ProgressText, ShouldShowTheRateAgainstTheLinesLimitAndTheElapsedTime) {
    const ProgressFigures f{.records = 120,
                            .bytes = 8727,
                            .transferSeconds = 10,
                            .elapsedSeconds = 75.25,
                            .lineBytesPerSecond = kLine9600};
    EXPECT_EQ(shell::progressText(f),
              "records 120, bytes 8727, 873 B/s (100.0% of the line), 1:15.2");
    EXPECT_EQ(shell::progressText({.lineBytesPerSecond = kLine9600}),
              "records 0, bytes 0, 0 B/s (0.0% of the line), 0:00.0");
    // Without a line's pace (the simulated collector without realtime=1) no share is made up.
    EXPECT_EQ(shell::progressText({.records = 1000, .bytes = 17001, .transferSeconds = 0.1}),
              "records 1000, bytes 17001, 170010 B/s (unpaced), 0:00.0");
}

struct Update {
    std::int64_t records;
    std::int64_t atUs;
    bool started = true; // ENQ has gone out
};

std::vector<std::string> written(ProgressStyle style, const std::vector<Update>& updates) {
    std::vector<std::string> out;
    ProgressReport report(style, [&out](std::string_view text) { out.emplace_back(text); });
    for (const Update& u : updates)
        report.update({.started = u.started, .records = u.records, .bytes = u.records * 10},
                      u.atUs);
    report.finish({.started = updates.back().started,
                   .records = updates.back().records,
                   .bytes = updates.back().records * 10});
    return out;
}

TEST(ProgressReport, ShouldWriteAPlainLineEveryHundredRecordsOrTenSeconds) {
    std::vector<Update> updates;
    // Record 0 at time 0 must not produce a line: the first one expected is for record 100.
    for (int r = 0; r <= 250; ++r)
        updates.push_back({r, r * 1000}); // fast: 250 records in a quarter of a second
    // Only 51 records after the line at 200, but 10.05 seconds after it, so the time alone makes
    // this line due.
    updates.push_back({251, 10'250'000}); // then ten seconds for one record
    updates.push_back({300, 10'300'000});
    const auto out = written(ProgressStyle::Plain, updates);
    // Record 300 is both the last update and the figure given to finish, yet it may appear only
    // once: 100, 200, 251 and 300 make four.
    ASSERT_EQ(out.size(), 4u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // comma after the number keeps 100 from matching 1000.
    EXPECT_EQ(out[0].rfind("vokitra: records 100, bytes 1000,", 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("vokitra: records 200,", 0), 0u) << out[1];
    EXPECT_EQ(out[2].rfind("vokitra: records 251,", 0), 0u) << out[2];
    EXPECT_EQ(out[3].rfind("vokitra: records 300,", 0), 0u) << out[3];
    for (const auto& line : out)
        EXPECT_EQ(line.back(), '\n');
}

TEST(ProgressReport, ShouldRedrawOneLineAtMostTenTimesASecondAndEndItWithTheLastFigures) {
    std::vector<Update> updates;
    for (int r = 0; r < 1000; ++r)
        updates.push_back({r, r * 1000}); // a record a millisecond for one second
    const auto out = written(ProgressStyle::Redrawn, updates);
    // Updates run from 0 to 999 ms, so redraws at least 100 ms apart fit ten times only if the
    // first comes without a wait, as at 0, 100 and so on to 900.
    ASSERT_EQ(out.size(), 12u); // ten redraws, the last figures, the line's end
    // The last element is the bare line end and is left out. Each redraw returns to the start of
    // the line and erases what a longer earlier text left behind it.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        EXPECT_EQ(out[i].front(), '\r');
        EXPECT_EQ(out[i].substr(out[i].size() - 3), "\x1b[K");
    }
    EXPECT_EQ(out[10].rfind("\rrecords 999,", 0), 0u) << out[10];
    EXPECT_EQ(out[11], "\n");
}

// A minute spent waiting for the device: its own lines say so; progress starts with the transfer.
TEST(ProgressReport, ShouldWriteNothingBeforeTheTransferHasStarted) {
    for (const ProgressStyle style : {ProgressStyle::Plain, ProgressStyle::Redrawn}) {
        std::vector<Update> updates;
        for (std::int64_t us = 0; us <= 60'000'000; us += 500'000)
            updates.push_back({0, us, false});
        EXPECT_TRUE(written(style, updates).empty());
    }
    // The plain style's ten seconds count from the transfer's start, not the wait's.
    const auto out = written(ProgressStyle::Plain,
                             {{0, 0, false}, {0, 30'000'000}, {5, 35'000'000}, {9, 40'000'000}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("vokitra: records 9,", 0), 0u) << out[0];
    EXPECT_EQ(written(ProgressStyle::Redrawn, {{0, 0, false}, {3, 30'000'000}}).front(),
              "\rrecords 3, bytes 30, 0 B/s (unpaced), 0:00.0\x1b[K");
}

// The two updates are 100 records and 20 seconds apart, enough for a plain line on either count,
// and finish must stay quiet too.
TEST(ProgressReport, ShouldWriteNothingWhenSilent) {
    EXPECT_TRUE(written(ProgressStyle::Silent, {{100, 0}, {200, 20'000'000}}).empty());
}

} // namespace
