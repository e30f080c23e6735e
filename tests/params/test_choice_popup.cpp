// The choice pop-up's keys, its boxes beside each field, its bar, and the cells it puts back.
#include <gtest/gtest.h>

#include "params/choice_popup.h"
#include "params/comm_parameters.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "support/console_fixture.h"

using namespace params;
using testing_support::colours;
using testing_support::rowText;
using testing_support::ScriptExhausted;
namespace key = testing_support::key;

namespace {

// Every cell a different character and colour pair, so that a misplaced restore shows.
void paintPattern(screen::Console& console) {
    // The characters repeat after 200 cells and the colours after 128, so a pair comes round again
    // only after 3200 cells, more than the 2000 of a 25 by 80 screen. The highest character is 33
    // + 199 = 232, which still fits a byte.
    for (std::size_t i = 0; i < console.state().image.cells.size(); ++i)
        console.state().image.cells[i] = {static_cast<std::uint8_t>(33 + i % 200),
                                          static_cast<std::uint8_t>((i * 7) % 128)};
}

// Works on the console, parameters and scripted terminal inherited from ConsoleTest. Keys have to
// be queued before open(), because the pop-up reads them from the script and a script that runs
// dry ends it with ScriptExhausted.
class ChoicePopup : public testing_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        console.scheme = screen::kNormalScheme;
        console.resetTextWindow();
        // The tables are derived from the settings, so the settings must be filled in first. A
        // test that changes a setting has to build the tables again before it opens the pop-up.
        setDefaultParameters(parameters.commParameters);
        buildParameterTables(parameters);
    }

    // Opens the pop-up as the setup screen does: top border level with the field, column 54.
    void open(int parameter) {
        const auto& list = parameters.optionTable.lists[static_cast<std::size_t>(parameter)];
        // The top border goes on the field's own row: kBaudRate is 2, hence row 11. The width
        // comes from the first choice alone, which relies on the choices of a list being padded to
        // one length, as "300  " and "9600 " are.
        runChoicePopup(console, parameters, 9 + parameter, 54, parameter, list.count,
                       static_cast<int>(list.choices[0].size()));
    }

    // Runs until the script runs dry, leaving the box on the screen.
    void openAndStop(int parameter) { EXPECT_THROW(open(parameter), ScriptExhausted); }

    // Refers to the live entry, so a call after open() reads what the pop-up left there.
    const CurrentChoice& choice(int parameter) {
        return parameters.currentChoices.entries[static_cast<std::size_t>(parameter)];
    }
};

struct KeyCase {
    const char* name;
    int parameter;
    std::string stored; // the setting the tables are built from
    std::vector<std::string> keys;
    // Counts from 1; 0 means the stored value matched no choice.
    int index;
    // Padded to the width of the list after Enter, but exactly the stored text after Esc.
    std::string value;
    int beeps;
};

TEST_F(ChoicePopup, ShouldMoveAcceptAndCancelByTheKeyTable) {
    const std::vector<KeyCase> cases{
        {"enter pads the unmoved value", kBaudRate, "9600", {key::kEnter}, 6, "9600 ", 0},
        {"down wraps to the first", kBaudRate, "9600", {key::kDown, key::kEnter}, 1, "300  ", 0},
        {"up wraps to the last", kPort, "COM1", {key::kUp, key::kEnter}, 2, "COM2", 0},
        {"up then down",
         kParity,
         "ODD",
         {key::kUp, key::kUp, key::kDown, key::kEnter},
         1,
         "EVEN ",
         0},
        {"pgup goes to the first", kBaudRate, "1200", {key::kPgUp, key::kEnter}, 1, "300  ", 0},
        {"pgdn goes to the last", kParity, "E", {key::kPgDn, key::kEnter}, 5, "NONE ", 0},
        {"esc puts back the unpadded value",
         kBaudRate,
         "9600",
         {key::kDown, key::kDown, key::kEsc},
         6,
         "9600",
         0},
        {"esc at once", kRecordTerminator, "LF", {key::kEsc}, 3, "LF", 0},
        {"other keys beep and change nothing",
         kBaudRate,
         "9600",
         {"a", "5", key::kF1, key::kLeft, key::kRight, key::kTab, key::kEnter},
         6,
         "9600 ",
         6},
        {"a key of code 0 is silent",
         kBaudRate,
         "9600",
         {std::string(1, '\0'), key::kEnter},
         6,
         "9600 ",
         0},
        {"unmatched: enter takes the first choice",
         kBaudRate,
         "19200",
         {key::kEnter},
         1,
         "300  ",
         0},
        {"unmatched: down from the first choice",
         kBaudRate,
         "19200",
         {key::kDown, key::kEnter},
         2,
         "600  ",
         0},
        {"unmatched: up wraps to the last",
         kBaudRate,
         "19200",
         {key::kUp, key::kEnter},
         6,
         "9600 ",
         0},
        {"unmatched: esc puts back index 0", kPort, "com1", {key::kDown, key::kEsc}, 0, "com1", 0},
    };
    for (const auto& c : cases) {
        setting(parameters.commParameters, c.parameter) = c.stored;
        buildParameterTables(parameters);
        // The bell counter runs on across pop-ups, so it is cleared to count this case alone.
        terminal.bells = 0;
        for (const auto& k : c.keys)
            terminal.queueKey(k);
        open(c.parameter);
        EXPECT_EQ(choice(c.parameter).index, c.index) << c.name;
        EXPECT_EQ(choice(c.parameter).value, c.value) << c.name;
        EXPECT_EQ(terminal.bells, c.beeps) << c.name;
        // A key left over would mean that the pop-up closed before the Enter or Esc that ends the
        // script.
        EXPECT_FALSE(terminal.keysLeft()) << c.name;
        // Undoes this case's stored value so that the next case differs from the defaults in its
        // own parameter only; the tables follow when the next round rebuilds them.
        setDefaultParameters(parameters.commParameters);
    }
}

// Screen rows and columns counted from 1, with the border included. For kBaudRate rows 11 to 18
// hold six choices between two borders, and columns 54 to 60 leave five cells for the text.
struct BoxCase {
    int parameter;
    int top, bottom, left, right;
};

TEST_F(ChoicePopup, ShouldDrawEachBoxBesideItsFieldInBothSchemes) {
    const std::vector<BoxCase> boxes{
        {kPort, 10, 13, 54, 59},           {kBaudRate, 11, 18, 54, 60},
        {kDataBits, 12, 15, 54, 56},       {kRecordTerminator, 15, 20, 54, 58},
        {kSaveDataToFile, 17, 20, 54, 58},
    };
    for (const auto& scheme : {screen::kNormalScheme, screen::kAlternativeScheme}) {
        console.scheme = scheme;
        const std::pair window{scheme.windowFg, scheme.windowBg};
        for (const auto& b : boxes) {
            paintPattern(console);
            const auto before = console.state().image.cells;
            // No keys are queued, so the pop-up draws its box and stops at its first read, before
            // anything could put the covered cells back.
            openAndStop(b.parameter);
            const auto& list = parameters.optionTable.lists[static_cast<std::size_t>(b.parameter)];
            const auto width = static_cast<std::size_t>(b.right - b.left - 1);
            const std::string where = "parameter " + std::to_string(b.parameter);
            // Stops the test on a wrong count, since the loop below would otherwise compare
            // choices with the bottom border or with rows beyond it.
            ASSERT_EQ(static_cast<int>(list.count), b.bottom - b.top - 1) << where;
            EXPECT_EQ(rowText(b.top, b.left, b.right), "\xC9" + std::string(width, '\xCD') + "\xBB")
                << where;
            for (int i = 1; i <= list.count; ++i)
                EXPECT_EQ(rowText(b.top + i, b.left, b.right),
                          "\xBA" + list.choices[static_cast<std::size_t>(i - 1)] + "\xBA")
                    << where << " line " << i;
            EXPECT_EQ(rowText(b.bottom, b.left, b.right),
                      "\xC8" + std::string(width, '\xCD') + "\xBC")
                << where;
            EXPECT_EQ(colours(b.top, b.left), window) << where;
            EXPECT_EQ(colours(b.bottom, b.right), window) << where;
            // Nothing outside the box was touched.
            for (int r = 1; r <= 25; ++r) {
                for (int c = 1; c <= 80; ++c) {
                    // The border belongs to the box, so all four comparisons include their limits.
                    const bool inside = r >= b.top && r <= b.bottom && c >= b.left && c <= b.right;
                    if (!inside) {
                        // The copy is a flat array from 0 while at() counts rows and columns from
                        // 1: row 2, column 1 is element 80.
                        ASSERT_EQ(console.state().image.at(r, c),
                                  before[static_cast<std::size_t>((r - 1) * 80 + c - 1)])
                            << where << " at " << r << "," << c;
                    }
                }
            }
        }
    }
}

TEST_F(ChoicePopup, ShouldDrawTheBarOverTheValueThenOverTheWholeChoice) {
    const std::pair highlight{console.scheme.highlightFg, console.scheme.highlightBg};
    const std::pair window{console.scheme.windowFg, console.scheme.windowBg};

    // First turn: the stored "9600" covers four of the five cells of line 6.
    openAndStop(kBaudRate);
    // 9600 is choice 6, so it stands six rows below the top border at row 11. The stored text ends
    // at column 58, and the padding blank in column 59 is still outside the bar.
    EXPECT_EQ(rowText(17, 55, 59), "9600 ");
    EXPECT_EQ(colours(17, 58), highlight);
    EXPECT_EQ(colours(17, 59), window);

    // After a move away and back the bar is the padded choice.
    terminal.queueKeys({key::kDown, key::kUp});
    openAndStop(kBaudRate);
    EXPECT_EQ(colours(17, 59), highlight);
    EXPECT_EQ(colours(12, 55), window); // line 1, where the bar passed, is plain again
}

TEST_F(ChoicePopup, ShouldStartAnUnmatchedValueOnTheFirstChoiceNeverOnTheBorder) {
    setting(parameters.commParameters, kBaudRate) = "19200";
    buildParameterTables(parameters);
    const std::pair highlight{console.scheme.highlightFg, console.scheme.highlightBg};
    const std::pair window{console.scheme.windowFg, console.scheme.windowBg};
    openAndStop(kBaudRate);
    EXPECT_EQ(rowText(11, 54, 60), "\xC9" + std::string(5, '\xCD') + "\xBB");
    EXPECT_EQ(colours(11, 55), window);
    EXPECT_EQ(rowText(12, 55, 59), "300  ");
    EXPECT_EQ(colours(12, 55), highlight);
    // With no stored text to measure, the bar covers the whole padded choice from the start,
    // unlike the first turn of a matched value.
    EXPECT_EQ(colours(12, 59), highlight);
}

TEST_F(ChoicePopup, ShouldPutBackEveryCoveredCellInItsOwnColours) {
    for (const auto& scheme : {screen::kNormalScheme, screen::kAlternativeScheme}) {
        console.scheme = scheme;
        for (const int parameter : {kBaudRate, kParity, kRecordTerminator, kSaveDataToFile}) {
            // Both ways of closing must restore the screen, whether or not the choice was changed.
            for (const auto& last : {key::kEnter, key::kEsc}) {
                paintPattern(console);
                const auto before = console.state().image.cells;
                // Down comes first so that the bar has been redrawn on another line before the box
                // closes.
                terminal.queueKeys({key::kDown, last});
                open(parameter);
                EXPECT_TRUE(console.state().image.cells == before)
                    << "parameter " << parameter << "\n"
                    << screenDump();
            }
        }
    }
}

} // namespace
