// The console model's rules: wrap, scroll, window, control characters, read-back, errors.
#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "screen/console.h"
#include "support/console_fixture.h"

using namespace screen;
using testing_support::colours;
using testing_support::rowText;

namespace {

class ConsoleRules : public testing_support::ConsoleTest {};

// Marks row r with the r-th letter, A for row 1 up to Y for row 25, so that a later check can tell
// from the letter where a row came from. The rows must lie in the text window or be row 25, since
// moveCursor throws for others; the callers reset the window first.
void fillRows(screen::Console& console, int from, int to) {
    for (int r = from; r <= to; ++r) {
        // The move also drops the wrap left pending by the previous full row, so that filling rows
        // up to 25 does not scroll.
        console.moveCursor(r, 1);
        console.writeText(std::string(80, static_cast<char>('A' + (r - 1))));
    }
}

TEST_F(ConsoleRules, ShouldStartWithWindowAboveStatusRowAndClearOnlyIt) {
    console.resetTextWindow();
    fillRows(console, 1, 25);
    // With the window ending at row 24, clearScreen must leave row 25 and its Y alone; after
    // resetTextWindow the same call takes row 25 too.
    console.setTextWindow(1, 24);
    console.clearScreen();
    EXPECT_EQ(rowText(24), std::string(80, ' '));
    EXPECT_EQ(rowText(25), std::string(80, 'Y'));
    console.resetTextWindow();
    console.setColours(3, 4);
    console.clearScreen();
    EXPECT_EQ(rowText(25), std::string(80, ' '));
    // Cleared cells take the colours in force at the time of the clear, here 3 on 4.
    EXPECT_EQ(colours(25, 80), std::make_pair(3, 4));
    EXPECT_EQ(console.cursorRow(), 1);
}

TEST_F(ConsoleRules, ShouldFillRow25WithoutScrollingAndCancelWrapOnMove) {
    console.resetTextWindow();
    fillRows(console, 1, 24);
    console.moveCursor(25, 1);
    console.writeText(std::string(80, 'z'));
    EXPECT_EQ(rowText(1), std::string(80, 'A'));
    EXPECT_EQ(rowText(25), std::string(80, 'z'));
    EXPECT_EQ(console.cursorColumn(), 1); // the wrap is pending
    // Moving away discards the pending wrap. Were it still carried out at the next character, the
    // q would not land at row 1 and the rows would scroll.
    console.moveCursor(1, 1);
    console.writeText("q");
    EXPECT_EQ(rowText(1, 1, 2), "qA");
    EXPECT_EQ(rowText(24), std::string(80, 'X'));
}

// A full row leaves the cursor reported at column 1 of the next row. The line end that follows
// completes that wrap and does not add a second row, so text after an 80-column line starts
// directly beneath it.
TEST_F(ConsoleRules, ShouldMoveDownOneRowForLineEndAfterFullRow) {
    console.resetTextWindow();
    console.moveCursor(2, 1);
    console.writeText(std::string(80, '='));
    EXPECT_EQ(console.cursorRow(), 3);
    console.writeLine("");
    EXPECT_EQ(console.cursorRow(), 3);
    EXPECT_EQ(console.cursorColumn(), 1);
    console.writeText("x");
    EXPECT_EQ(rowText(3, 1, 1), "x");
}

TEST_F(ConsoleRules, ShouldScrollOnlyInsideTheWindow) {
    console.resetTextWindow();
    fillRows(console, 1, 25);
    console.setColours(7, 2);
    // Setting the window puts the cursor on its top row: 14 line ends then lead from row 4 to row
    // 18 without a scroll, and the fifteenth scrolls.
    console.setTextWindow(4, 18);
    for (int i = 0; i < 14; ++i)
        console.writeLine("");
    EXPECT_EQ(console.cursorRow(), 18);
    EXPECT_EQ(rowText(4), std::string(80, 'D'));
    console.writeLine("");
    // One scroll moves the letters up by one inside rows 4 to 18: E replaces D at the top, R goes
    // from row 18 to 17, and the freed bottom row is blank in the current colours. Rows 1 to 3 and
    // 19 to 25 keep their own letters.
    EXPECT_EQ(rowText(4), std::string(80, 'E'));
    EXPECT_EQ(rowText(17), std::string(80, 'R'));
    EXPECT_EQ(rowText(18), std::string(80, ' '));
    EXPECT_EQ(colours(18, 1), std::make_pair(7, 2));
    for (int r : {1, 2, 3})
        EXPECT_EQ(rowText(r), std::string(80, static_cast<char>('A' + r - 1)));
    for (int r = 19; r <= 25; ++r)
        EXPECT_EQ(rowText(r), std::string(80, static_cast<char>('A' + r - 1)));
}

TEST_F(ConsoleRules, ShouldWrapAtTheWindowBottomByScrolling) {
    console.setTextWindow(4, 18);
    // Columns 75 to 80 take six of the nine digits. The seventh needs a new row, and as row 18 is
    // the window's last, the first six scroll up to row 17.
    console.moveCursor(18, 75);
    console.writeText("123456789");
    EXPECT_EQ(rowText(17, 75, 80), "123456");
    EXPECT_EQ(rowText(18, 1, 3), "789");
}

TEST_F(ConsoleRules, ShouldTakeALineEndFromRow25BelowTheWindowToTheWindowBottom) {
    console.resetTextWindow();
    fillRows(console, 1, 25);
    console.setTextWindow(1, 24);
    // Row 25 can be reached although it lies below the window, but a line end there goes back into
    // the window: to its bottom row 24, with a scroll, which is why row 1 now shows B. Row 25
    // itself keeps its text.
    console.moveCursor(25, 10);
    console.writeLine("");
    EXPECT_EQ(console.cursorRow(), 24);
    EXPECT_EQ(rowText(1), std::string(80, 'B'));
    EXPECT_EQ(rowText(24), std::string(80, ' '));
    EXPECT_EQ(rowText(25), std::string(80, 'Y'));
}

// Stops are eight columns apart, at 1, 9, 17 and so on to 73. A tab from 78 has no stop left in
// the row, so it fills it and the cursor is reported on the next one, as after a full row of text.
TEST_F(ConsoleRules, ShouldAdvanceTabsToStopsAndLeaveWrapPendingAtTheRowEnd) {
    console.resetTextWindow();
    console.moveCursor(5, 78);
    console.writeText("\t");
    EXPECT_EQ(rowText(5, 78, 80), "   ");
    EXPECT_EQ(console.cursorRow(), 6);
    console.writeText("n");
    EXPECT_EQ(rowText(6, 1, 1), "n");

    struct Case {
        int from;
        int to;
    };
    for (const Case c : {Case{1, 9}, Case{8, 9}, Case{9, 17}, Case{72, 73}, Case{73, 81}}) {
        console.moveCursor(7, c.from);
        console.writeText("\t");
        // A tab that runs off the row leaves the cursor on row 8; it is noted as 81, the column
        // the next stop would have, 73 + 8.
        const int landed = console.cursorRow() == 7 ? console.cursorColumn() : 81;
        EXPECT_EQ(landed, c.to) << "tab from column " << c.from;
    }
}

TEST_F(ConsoleRules, ShouldActOnControlCharactersWithoutWritingThem) {
    console.setTextWindow(4, 18);
    console.moveCursor(10, 1);
    console.writeText("\x1d"); // left from column 1 goes to column 80 above
    EXPECT_EQ(console.cursorRow(), 9);
    EXPECT_EQ(console.cursorColumn(), 80);
    console.writeText("\x1c"); // right from column 80 goes to column 1 below
    EXPECT_EQ(console.cursorRow(), 10);
    EXPECT_EQ(console.cursorColumn(), 1);
    console.moveCursor(4, 1);
    // Up and left at the window's first cell leave the cursor where it is; the next pair shows the
    // same for down and right at its last cell.
    console.writeText("\x1e\x1d"); // neither passes the window's top
    EXPECT_EQ(console.cursorRow(), 4);
    EXPECT_EQ(console.cursorColumn(), 1);
    console.moveCursor(18, 80);
    console.writeText("\x1f\x1c");
    EXPECT_EQ(console.cursorRow(), 18);
    EXPECT_EQ(console.cursorColumn(), 80);
    console.moveCursor(12, 5);
    // This character sends the cursor to the window's first cell, row 4 and not row 1, and the
    // text that follows starts at column 1.
    console.writeText("\x0b");
    EXPECT_EQ(console.cursorRow(), 4);
    // The bell rings once and takes up no cell, whereas codes 3 and 4 are no control characters to
    // the console and are written as they are.
    console.writeText("ab\x07\x03\x04");
    EXPECT_EQ(rowText(4, 1, 4), "ab\x03\x04");
    EXPECT_EQ(terminal.bells, 1);
    console.writeText("\x0c");
    EXPECT_EQ(rowText(4), std::string(80, ' '));
    EXPECT_EQ(console.cursorRow(), 4);
    // A carriage return starts a new row just as a line feed does, so x, y and z stand in column 1
    // of three rows.
    console.writeText("x\ry\nz");
    EXPECT_EQ(rowText(4, 1, 1), "x");
    EXPECT_EQ(rowText(5, 1, 1), "y");
    EXPECT_EQ(rowText(6, 1, 1), "z");
}

TEST_F(ConsoleRules, ShouldReadBackCharactersAndAttributes) {
    console.setColours(14, 1);
    console.moveCursor(3, 40);
    console.writeText("\xC9");
    // The code comes back as 201, not as the negative number a signed char would give.
    EXPECT_EQ(console.readCharAt(3, 40), 0xC9);
    // Background times 16 plus foreground: 1 × 16 + 14 = 0x1E.
    EXPECT_EQ(console.readAttrAt(3, 40), 0x1E);
    console.setColours(31, 15); // accepted, without blink or a bright background
    console.writeText("x");
    // Foreground 31 loses its bit of 16 and becomes 15; background 15 is cut to three bits, 7.
    // Together they give 0x7F.
    EXPECT_EQ(console.readAttrAt(3, 41), 0x7F);
}

TEST_F(ConsoleRules, ShouldKeepCursorVisibilityAndShape) {
    console.moveCursor(std::nullopt, std::nullopt, false);
    EXPECT_FALSE(console.state().image.cursor.visible);
    console.moveCursor(10, 34, true, kBlockCursor);
    EXPECT_TRUE(console.state().image.cursor.visible);
    EXPECT_EQ(console.state().image.cursor.firstLine, 0);
    // An argument left empty or out keeps its present value: the row stays 10 and the cursor stays
    // visible.
    console.moveCursor(std::nullopt, 40);
    EXPECT_EQ(console.cursorRow(), 10);
    EXPECT_EQ(console.cursorColumn(), 40);
    EXPECT_TRUE(console.state().image.cursor.visible);
}

TEST_F(ConsoleRules, ShouldRejectArgumentsOutOfRangeWithError5) {
    console.setTextWindow(4, 18);
    // The window of rows 4 to 18 set above is what makes rows 3 and 19 invalid. The colour limits
    // are 31 for the foreground and 15 for the background, so 32 and 16 are the first values
    // refused.
    const std::vector<std::function<void()>> calls{
        [this] { console.moveCursor(3, 1); }, // above the window
        [this] { console.moveCursor(19, 1); }, // below it, and not row 25
        [this] { console.moveCursor(5, 81); },    [this] { console.moveCursor(5, 0); },
        [this] { console.setTextWindow(10, 9); }, [this] { console.setTextWindow(0, 9); },
        [this] { console.setTextWindow(1, 26); }, [this] { console.readCharAt(26, 1); },
        [this] { console.readAttrAt(1, 81); },    [this] { console.setColours(32, 0); },
        [this] { console.setColours(0, 16); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            // Reports the accepted call and lets the loop go on, so one run names the failing
            // calls by index.
            ADD_FAILURE() << "call " << i << " was accepted";
        } catch (const platform::PlatformError& e) {
            EXPECT_EQ(e.code(), 5) << "call " << i;
        }
    }
    // Row 25 stays open whatever the window, and column 80 is the last one accepted.
    EXPECT_NO_THROW(console.moveCursor(25, 80));
}

TEST_F(ConsoleRules, ShouldPollKeysWithoutWaitingAndDeliverExtendedKeys) {
    EXPECT_EQ(console.pollKey(), "");
    EXPECT_EQ(terminal.waits, 0);
    terminal.queueKey(testing_support::key::kF10);
    const std::string k = console.pollKey();
    // An extended key arrives as two characters, a zero and then its code, 68 for F10. The size is
    // asserted first because the next checks index into the string.
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0], '\0');
    EXPECT_EQ(k[1], 68);
}

TEST_F(ConsoleRules, ShouldDropToZeroAtMidnight) {
    // The clock is this offset plus nowUs in seconds: at 1 s it reads 86399.95, and 0.1 s later it
    // would be 86400.05, which must come out as 0.05.
    terminal.midnightOffset = 86400.0 - 1.05; // 1.05 s before midnight at nowUs 0
    terminal.nowUs = 1'000'000;
    EXPECT_GT(console.secondsSinceMidnight(), 86399.9);
    terminal.advanceUs(100'000);
    EXPECT_LT(console.secondsSinceMidnight(), 0.1);
}

} // namespace
