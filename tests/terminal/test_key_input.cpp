// The key input: the terminal's bytes cut into keys as they come, and bytes that only begin a
// report held for the escape delay, never past the longest report.
#include "terminal/key_input.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/key_decoder.h"

namespace {

using terminal::KeyInput;

// 1 MiB pasted that opens a string and never ends it, read 4 KiB at a time at one moment: the
// report is given as cut short once the longest report has come, without waiting out the escape
// delay, and what follows are keys of their own.
TEST(KeyInput, ShouldHoldAnUnendedReportNoLongerThanTheLongestReport) {
    const std::string paste = "\x1b]" + std::string((1 << 20) - 2, 'x');
    KeyInput input(-1);
    std::string keys;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < paste.size(); at += 4096) {
        input.append(std::string_view(paste).substr(at, 4096));
        while (const auto key = input.nextKey(0)) {
            if (taken == 0) {
                EXPECT_EQ(*key, terminal::kUnassignedKey);
                EXPECT_EQ(at + 4096, terminal::kLongestKeyReport) << "the first key waited";
            }
            ++taken;
            keys += *key;
        }
        EXPECT_EQ(input.heldUntilUs(), -1) << "bytes held after " << at + 4096;
    }
    EXPECT_EQ(taken, 1 + paste.size() - terminal::kLongestKeyReport);
    EXPECT_EQ(keys.substr(terminal::kUnassignedKey.size()),
              std::string(paste.size() - terminal::kLongestKeyReport, 'x'));
}

// Below that length, the bytes wait for the rest of the report until the escape delay is over.
TEST(KeyInput, ShouldHoldTheBeginningOfAReportForTheEscapeDelay) {
    KeyInput input(-1);
    input.append("\x1b[1;5");
    EXPECT_FALSE(input.nextKey(1'000));
    EXPECT_EQ(input.heldUntilUs(), 1'000 + terminal::kEscapeDelayUs);
    input.append("A");
    EXPECT_EQ(input.nextKey(2'000), std::string("\0\x8d", 2)) << "Ctrl+Up";
    input.append("\x1b]0;title");
    EXPECT_FALSE(input.nextKey(3'000));
    EXPECT_EQ(input.nextKey(3'000 + terminal::kEscapeDelayUs), terminal::kUnassignedKey);
    EXPECT_FALSE(input.hasBytes());
}

} // namespace
