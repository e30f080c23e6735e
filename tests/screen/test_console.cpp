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

// Gives each row its own letter, row 1 "A" up to row 25 "Y", so that a later check can tell where
// a row came from after a scroll. The rows must be reachable for moveCursor, so callers reset the
// window first. Moving before each row also drops the wrap left pending by the 80th character of
// the row before.
void fillRows(int from, int to) {
    for (int r = from; r <= to; ++r) {
        Console::moveCursor(r, 1);
        Console::writeText(std::string(80, static_cast<char>('A' + (r - 1))));
    }
}

TEST_F(ConsoleRules, ShouldStartWithWindowAboveStatusRowAndClearOnlyIt) {
    Console::resetTextWindow();
    fillRows(1, 25);
    // With the window on rows 1 to 24 the clear must spare row 25. After the reset below, the same
    // call reaches row 25 as well, fills it with the current colours and puts the cursor on row 1.
    Console::setTextWindow(1, 24);
    Console::clearScreen();
    EXPECT_EQ(rowText(24), std::string(80, ' '));
    EXPECT_EQ(rowText(25), std::string(80, 'Y'));
    Console::resetTextWindow();
    Console::setColours(3, 4);
    Console::clearScreen();
    EXPECT_EQ(rowText(25), std::string(80, ' '));
    EXPECT_EQ(colours(25, 80), std::make_pair(3, 4));
    EXPECT_EQ(Console::cursorRow(), 1);
}

TEST_F(ConsoleRules, ShouldFillRow25WithoutScrollingAndCancelWrapOnMove) {
    Console::resetTextWindow();
    fillRows(1, 24);
    Console::moveCursor(25, 1);
    // The 80th character fills the last cell of the screen but does not scroll yet. The cursor
    // already reads as column 1, while the scroll waits for more output, and the move below
    // cancels it. Had it happened, row 1 would hold "B" and row 24 "z".
    Console::writeText(std::string(80, 'z'));
    EXPECT_EQ(rowText(1), std::string(80, 'A'));
    EXPECT_EQ(rowText(25), std::string(80, 'z'));
    EXPECT_EQ(Console::cursorColumn(), 1); // the wrap is pending
    Console::moveCursor(1, 1);
    Console::writeText("q");
    EXPECT_EQ(rowText(1, 1, 2), "qA");
    EXPECT_EQ(rowText(24), std::string(80, 'X'));
}

TEST_F(ConsoleRules, ShouldMoveDownOneRowForLineEndAfterFullRow) {
    Console::resetTextWindow();
    Console::moveCursor(2, 1);
    Console::writeText(std::string(80, '='));
    EXPECT_EQ(Console::cursorRow(), 3);
    // The full row has already taken the cursor to row 3 with its wrap pending. The line end uses
    // up that wrap instead of adding a second step, so no blank row appears between a full row and
    // the next text.
    Console::writeLine("");
    EXPECT_EQ(Console::cursorRow(), 3);
    EXPECT_EQ(Console::cursorColumn(), 1);
    Console::writeText("x");
    EXPECT_EQ(rowText(3, 1, 1), "x");
}

TEST_F(ConsoleRules, ShouldScrollOnlyInsideTheWindow) {
    Console::resetTextWindow();
    fillRows(1, 25);
    Console::setColours(7, 2);
    // Setting the window also puts the cursor on its top row. The count below relies on this: 14
    // line ends lead from row 4 to row 18 without a scroll, and the fifteenth is the first to
    // scroll.
    Console::setTextWindow(4, 18);
    for (int i = 0; i < 14; ++i)
        Console::writeLine("");
    EXPECT_EQ(Console::cursorRow(), 18);
    EXPECT_EQ(rowText(4), std::string(80, 'D'));
    Console::writeLine("");
    // After one scroll row 4 shows the letter of row 5, and row 17 that of row 18. The freed row
    // 18 takes the current colours 7 and 2, not those the rows were filled with.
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
    Console::setTextWindow(4, 18);
    Console::moveCursor(18, 75);
    // Six characters fit in columns 75 to 80. The seventh needs a new row at the window's bottom,
    // so the window scrolls, "123456" moves up to row 17 and "789" starts row 18.
    Console::writeText("123456789");
    EXPECT_EQ(rowText(17, 75, 80), "123456");
    EXPECT_EQ(rowText(18, 1, 3), "789");
}

TEST_F(ConsoleRules, ShouldTakeALineEndFromRow25BelowTheWindowToTheWindowBottom) {
    Console::resetTextWindow();
    fillRows(1, 25);
    Console::setTextWindow(1, 24);
    Console::moveCursor(25, 10);
    // Row 25 can be reached although it lies below the window. A line end there scrolls the window
    // once and leaves the cursor on its bottom row, while row 25 keeps its text.
    Console::writeLine("");
    EXPECT_EQ(Console::cursorRow(), 24);
    EXPECT_EQ(rowText(1), std::string(80, 'B'));
    EXPECT_EQ(rowText(24), std::string(80, ' '));
    EXPECT_EQ(rowText(25), std::string(80, 'Y'));
}

TEST_F(ConsoleRules, ShouldAdvanceTabsToStopsAndLeaveWrapPendingAtTheRowEnd) {
    Console::resetTextWindow();
    Console::moveCursor(5, 78);
    // From column 78 the next stop would be 81, past the row's end, so the tab blanks columns 78
    // to 80 and leaves a pending wrap, as a full row does.
    Console::writeText("\t");
    EXPECT_EQ(rowText(5, 78, 80), "   ");
    EXPECT_EQ(Console::cursorRow(), 6);
    Console::writeText("n");
    EXPECT_EQ(rowText(6, 1, 1), "n");

    struct Case {
        int from;
        int to;
    };
    // Stops lie at columns 1, 9, 17 and so on up to 73. A tab on a stop goes to the next one, as 9
    // to 17 shows.
    for (const Case c : {Case{1, 9}, Case{8, 9}, Case{9, 17}, Case{72, 73}, Case{73, 81}}) {
        Console::moveCursor(7, c.from);
        Console::writeText("\t");
        // A cursor that has left row 7 counts as column 81, so that the wrap from column 73 fits
        // into the same table.
        const int landed = Console::cursorRow() == 7 ? Console::cursorColumn() : 81;
        EXPECT_EQ(landed, c.to) << "tab from column " << c.from;
    }
}

TEST_F(ConsoleRules, ShouldActOnControlCharactersWithoutWritingThem) {
    Console::setTextWindow(4, 18);
    Console::moveCursor(10, 1);
    Console::writeText("\x1d"); // left from column 1 goes to column 80 above
    EXPECT_EQ(Console::cursorRow(), 9);
    EXPECT_EQ(Console::cursorColumn(), 80);
    Console::writeText("\x1c"); // right from column 80 goes to column 1 below
    EXPECT_EQ(Console::cursorRow(), 10);
    EXPECT_EQ(Console::cursorColumn(), 1);
    Console::moveCursor(4, 1);
    Console::writeText("\x1e\x1d"); // neither passes the window's top
    EXPECT_EQ(Console::cursorRow(), 4);
    EXPECT_EQ(Console::cursorColumn(), 1);
    Console::moveCursor(18, 80);
    // Down and right at the window's bottom right corner do nothing. They neither scroll nor leave
    // a wrap behind.
    Console::writeText("\x1f\x1c");
    EXPECT_EQ(Console::cursorRow(), 18);
    EXPECT_EQ(Console::cursorColumn(), 80);
    Console::moveCursor(12, 5);
    // Code 0x0b goes to the window's top left, not the screen's, so the text that follows starts
    // at row 4, column 1.
    Console::writeText("\x0b");
    EXPECT_EQ(Console::cursorRow(), 4);
    // Code 7 rings the bell and takes no cell, while codes 3 and 4 are written as ordinary
    // characters right after "ab".
    Console::writeText("ab\x07\x03\x04");
    EXPECT_EQ(rowText(4, 1, 4), "ab\x03\x04");
    EXPECT_EQ(terminal.bells, 1);
    Console::writeText("\x0c");
    EXPECT_EQ(rowText(4), std::string(80, ' '));
    EXPECT_EQ(Console::cursorRow(), 4);
    // A lone carriage return ends the line just as a line feed does, so the three letters land on
    // three rows.
    Console::writeText("x\ry\nz");
    EXPECT_EQ(rowText(4, 1, 1), "x");
    EXPECT_EQ(rowText(5, 1, 1), "y");
    EXPECT_EQ(rowText(6, 1, 1), "z");
}

TEST_F(ConsoleRules, ShouldReadBackCharactersAndAttributes) {
    Console::setColours(14, 1);
    Console::moveCursor(3, 40);
    Console::writeText("\xC9");
    EXPECT_EQ(Console::readCharAt(3, 40), 0xC9);
    // The attribute holds the background above the foreground: 1 * 16 + 14 = 0x1E.
    EXPECT_EQ(Console::readAttrAt(3, 40), 0x1E);
    // Foreground 31 keeps its low four bits, 15, and background 15 its low three, 7, which gives 7
    // * 16 + 15 = 0x7F. The cell is column 41 because the write at column 40 moved the cursor on.
    Console::setColours(31, 15); // accepted, without blink or a bright background
    Console::writeText("x");
    EXPECT_EQ(Console::readAttrAt(3, 41), 0x7F);
}

TEST_F(ConsoleRules, ShouldKeepCursorVisibilityAndShape) {
    // An argument left empty keeps its present value, so one call can hide the cursor without
    // moving it, and the last call changes the column but not the row or the visibility.
    Console::moveCursor(std::nullopt, std::nullopt, false);
    EXPECT_FALSE(console.image.cursor.visible);
    Console::moveCursor(10, 34, true, kBlockCursor);
    EXPECT_TRUE(console.image.cursor.visible);
    EXPECT_EQ(console.image.cursor.firstLine, 0);
    Console::moveCursor(std::nullopt, 40);
    EXPECT_EQ(Console::cursorRow(), 10);
    EXPECT_EQ(Console::cursorColumn(), 40);
    EXPECT_TRUE(console.image.cursor.visible);
}

TEST_F(ConsoleRules, ShouldRejectArgumentsOutOfRangeWithError5) {
    Console::setTextWindow(4, 18);
    // The row limits in the first two calls come from the window set above. On the full screen
    // rows 3 and 19 would be valid.
    const std::vector<std::function<void()>> calls{
        [] { Console::moveCursor(3, 1); }, // above the window
        [] { Console::moveCursor(19, 1); }, // below it, and not row 25
        [] { Console::moveCursor(5, 81); },    [] { Console::moveCursor(5, 0); },
        [] { Console::setTextWindow(10, 9); }, [] { Console::setTextWindow(0, 9); },
        [] { Console::setTextWindow(1, 26); }, [] { Console::readCharAt(26, 1); },
        [] { Console::readAttrAt(1, 81); },    [] { Console::setColours(32, 0); },
        [] { Console::setColours(0, 16); },
    };
    // Each call has its own try block, so one wrong result does not hide the others, and the index
    // names the call that failed.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " was accepted";
        } catch (const platform::PlatformError& e) {
            EXPECT_EQ(e.code(), 5) << "call " << i;
        }
    }
    EXPECT_NO_THROW(Console::moveCursor(25, 80));
}

TEST_F(ConsoleRules, ShouldPollKeysWithoutWaitingAndDeliverExtendedKeys) {
    // With no key queued the result is an empty string, and the wait count shows that the poll did
    // not block.
    EXPECT_EQ(Console::pollKey(), "");
    EXPECT_EQ(terminal.waits, 0);
    terminal.queueKey(testing_support::key::kF10);
    const std::string k = Console::pollKey();
    ASSERT_EQ(k.size(), 2u);
    // An extended key comes as two characters, a zero and then the key's code, here 68 for F10.
    // Code that treats the text as zero-terminated would take it for no key.
    EXPECT_EQ(k[0], '\0');
    EXPECT_EQ(k[1], 68);
}

TEST_F(ConsoleRules, ShouldDropToZeroAtMidnight) {
    // The clock starts at 86398.95. After one second it reads 86399.95, and 0.1 s later it passes
    // 86400 and must read about 0.05, not 86400.05.
    terminal.midnightOffset = 86400.0 - 1.05; // 1.05 s before midnight at nowUs 0
    terminal.nowUs = 1'000'000;
    EXPECT_GT(Console::secondsSinceMidnight(), 86399.9);
    terminal.advanceUs(100'000);
    EXPECT_LT(Console::secondsSinceMidnight(), 0.1);
}

} // namespace
