// The message box's wrap rule on the program's own messages, its geometry, and its restore.
#include <gtest/gtest.h>

#include "screen/backdrop.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "screen/message_box.h"
#include "shell/error_handler.h"
#include "support/console_fixture.h"

using namespace screen;
using testing_support::colours;
using testing_support::rowText;

namespace {

struct WrapCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// A full 50-character stretch ending in a space is kept whole, space included, as in the first
// disk full line. Otherwise the break falls at the last space before the limit and that space is
// dropped: in the interrupted message the space is character 49, so the line has 48. The text of
// exactly fifty is broken too, since its last character is no space; the short one keeps its
// closing space.
TEST(MessageBoxWrap, ShouldWrapTheProgramsMessagesAsShown) {
    const std::vector<WrapCase> cases{
        {"interrupted",
         " Program interrupted. Press any key to go to the main menu.",
         {" Program interrupted. Press any key to go to the", "main menu."}},
        {"disk full",
         shell::errorMessage(61),
         {" Error #61 (Disk Full). If there are any files on ",
          "the diskette that you no longer need, erase them. ",
          "Then run the program again.  Press any key to go", "to the main menu."}},
        {"numbered",
         shell::errorMessage(53),
         {" DOS error # 53 has occured. Please refer to your ",
          "DOS manual for a definition of this Error. Press", "any key to go to the main menu."}},
        {"short", " Wrong file name. Please try again. ", {" Wrong file name. Please try again. "}},
        {"exactly fifty", std::string(45, 'x') + " abcd", {std::string(45, 'x'), "abcd"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapMessage(c.text, 50), c.lines) << c.name;
}

TEST(MessageBoxWrap, ShouldGiveTheLineCountsOfTheErrorMessages) {
    const std::vector<std::pair<int, std::size_t>> counts{{24, 5}, {25, 5}, {57, 3}, {61, 4},
                                                          {76, 3}, {53, 3}, {7, 3}};
    for (const auto& [code, lines] : counts)
        EXPECT_EQ(wrapMessage(shell::errorMessage(code), 50).size(), lines) << "code " << code;
    EXPECT_EQ(wrapMessage(shell::kNotDetectedMessage, 50).size(), 4u);
    const auto e24 = wrapMessage(shell::errorMessage(24), 50);
    std::size_t widest = 0;
    for (const auto& l : e24)
        widest = std::max(widest, l.size());
    // The closing space of a full line counts, so a line may reach the limit of 50 but must not
    // pass it.
    EXPECT_EQ(widest, 50u);
}

TEST(MessageBoxWrap, ShouldLoseNoTextOfAnOverlongWord) {
    // 120 letters without a space leave no place to break within 50, so the word itself has to be
    // cut.
    const std::string text = " ab " + std::string(120, 'w') + " cd";
    std::string joined;
    for (const auto& l : wrapMessage(text, 50))
        joined += l;
    // Breaks may drop spaces, so they are removed before comparing; the test checks that the
    // letters survive in order, not where the cuts fall.
    std::erase(joined, ' ');
    EXPECT_EQ(joined, "ab" + std::string(120, 'w') + "cd");
}

class MessageBoxScreen : public testing_support::ConsoleTest {};

TEST_F(MessageBoxScreen, ShouldDrawTheInterruptedBoxAtRows4To7AndRestoreTheBackdrop) {
    console.scheme = kNormalScheme;
    drawBackdrop(console);
    drawStatusRow(console, 1, "COM1: 9600,E,7,2", "LF");
    // Taken after the status row and before the box, so it is the exact picture that taking the
    // box down must bring back.
    const auto before = console.state().image.cells;
    console.resetTextWindow();
    MessageBox(console, 50, " Program interrupted. Press any key to go to the main menu.");
    // The box is 51 columns wide, 16 to 66: 49 inside, one more than the longest line's 48, and
    // two for the frame.
    EXPECT_EQ(rowText(4, 16, 66), "\xC9" + std::string(49, '\xCD') + "\xBB");
    EXPECT_EQ(rowText(5, 16, 66), "\xBA Program interrupted. Press any key to go to the \xBA");
    // The wrapped line has no leading space of its own; it is set one column in and padded: 1 + 10
    // + 38 = 49.
    EXPECT_EQ(rowText(6, 16, 66), "\xBA main menu." + std::string(38, ' ') + "\xBA");
    EXPECT_EQ(rowText(7, 16, 66), "\xC8" + std::string(49, '\xCD') + "\xBC");
    EXPECT_EQ(colours(5, 30), std::make_pair(14, 1));
    EXPECT_EQ(rowText(5, 15, 15), backdropRow(BackdropKind::A).substr(14, 1)); // untouched
    EXPECT_EQ(console.cursorRow(), 8);
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_FALSE(console.state().image.cursor.visible);
    // Empty text draws nothing and takes down the box left by the previous call. It also puts back
    // the colours in force before, 8 on 0, in place of the box's 14 on 1.
    MessageBox(console, 50, "");
    EXPECT_EQ(console.state().image.cells, before);
    EXPECT_EQ(console.state().foreground, 8);
    EXPECT_EQ(console.state().background, 0);
}

TEST_F(MessageBoxScreen, ShouldPlaceTheBoxThreeRowsBelowTheCursor) {
    console.resetTextWindow();
    console.moveCursor(11, 55);
    MessageBox(console, 50, " File already exist. Overwrite (Y/N)? ");
    // Cursor row 11 puts the top at 14, and the cursor's column 55 has no effect. The text's 38
    // characters give 39 inside and 41 in all, columns 21 to 61, centred on column 41 like the
    // wider box above.
    EXPECT_EQ(console.readCharAt(14, 21), 0xC9);
    EXPECT_EQ(console.readCharAt(16, 61), 0xBC);
    EXPECT_EQ(console.cursorRow(), 17);
}

} // namespace
