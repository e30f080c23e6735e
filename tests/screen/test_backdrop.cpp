// The backdrop rows and the three kinds of status row.
#include <gtest/gtest.h>

#include "screen/backdrop.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "support/console_fixture.h"

using namespace screen;
using testing_support::colours;
using testing_support::rowText;

namespace {

// The word and its space make 11 characters, and 80 is 7 × 11 + 3, so the pattern shifts by three
// from row to row: kinds A to D start at offsets 0, 3, 6 and 9 within the word.
TEST(BackdropRows, ShouldCutTheRepeatedWordIntoFourKinds) {
    const std::string period = "Quorvantel ";
    std::string text;
    // Ends at 330 characters, 30 words, so the last cut, from 240, is a full 80 long; substr would
    // return a shorter string without an error.
    while (text.size() < 320)
        text += period;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(backdropRow(static_cast<BackdropKind>(k)),
                  text.substr(static_cast<std::size_t>(k) * 80, 80))
            << k;
    EXPECT_EQ(backdropRow(BackdropKind::A).substr(77), "Quo");
    EXPECT_EQ(backdropRow(BackdropKind::B).substr(0, 8), "rvantel ");
    EXPECT_EQ(backdropRow(BackdropKind::D).substr(0, 2), "l ");
    // The last character has index 319, which is 29 × 11, so the word begins anew there.
    EXPECT_EQ(backdropRow(BackdropKind::D).back(), 'Q');
}

class BackdropScreen : public testing_support::ConsoleTest {};

TEST_F(BackdropScreen, ShouldDrawRows1To23AndTheParameterStatusRow) {
    console.scheme = kAlternativeScheme;
    drawBackdrop(console);
    drawStatusRow(console, 1, "COM1: 9600,E,7,2", "LF");
    // Rows count from 1 and kinds from 0, hence r - 1; row 23 gives 22 % 4 = 2, kind C.
    for (int r = 1; r <= 23; ++r)
        EXPECT_EQ(rowText(r), backdropRow(static_cast<BackdropKind>((r - 1) % 4))) << r;
    EXPECT_EQ(colours(1, 1), std::make_pair(7, 0));
    EXPECT_EQ(rowText(24), std::string(80, ' '));
    EXPECT_EQ(rowText(25, 1, 27), "COMMUNICATION PARAMETERS = ");
    EXPECT_EQ(rowText(25, 28, 43), "COM1: 9600,E,7,2");
    // These 25 columns hold 20 for the label, two for LF and three blanks up to the screen's edge.
    EXPECT_EQ(rowText(25, 56, 80), "RECORD TERMINATOR = LF   ");
    EXPECT_EQ(colours(25, 30), std::make_pair(15, 0));
    EXPECT_EQ(console.state().foreground, 7); // the backdrop colours are left set
}

TEST_F(BackdropScreen, ShouldContinueThePatternOverRows24And25) {
    console.scheme = kNormalScheme;
    drawBackdrop(console);
    drawStatusRow(console, 3);
    EXPECT_EQ(rowText(23), backdropRow(BackdropKind::C));
    // Kind 3 carries the same count on: row 24 gives 23 % 4 = 3, kind D, and row 25 starts again
    // at A.
    EXPECT_EQ(rowText(24), backdropRow(BackdropKind::D));
    EXPECT_EQ(rowText(25), backdropRow(BackdropKind::A));
    EXPECT_EQ(rowText(1), backdropRow(BackdropKind::A)); // nothing scrolled
    EXPECT_EQ(colours(25, 1), std::make_pair(8, 0));
}

TEST_F(BackdropScreen, ShouldShowTheSetupKeysOrABlankRow) {
    drawBackdrop(console);
    drawStatusRow(console, 2);
    EXPECT_EQ(rowText(25, 1, 79),
              " <F10> to Return to Main Screen                           <F2> to Load Defaults");
    EXPECT_EQ(rowText(25, 59, 62), "<F2>");
    // 7 is none of the three kinds, and the row must come out blank although the setup keys were
    // on it a moment before.
    drawStatusRow(console, 7);
    EXPECT_EQ(rowText(25), std::string(80, ' '));
}

} // namespace
