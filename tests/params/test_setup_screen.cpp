// The setup window's drawing, its field moves, the Data Bits and Parity rule, F2, F10 and the
// cells it puts back.
#include <gtest/gtest.h>

#include "params/comm_parameters.h"
#include "params/setup_screen.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "support/console_fixture.h"

using namespace params;
using testing_support::colours;
using testing_support::rowText;
using testing_support::ScriptExhausted;
namespace key = testing_support::key;

namespace {

// Compared with columns 1 to 79 of row 25. The hints stay there after the window closes, so the
// tests for F2 and F10 expect them too.
const std::string kKeyHints =
    " <F10> to Return to Main Screen                           <F2> to Load Defaults";

// Gives each cell of the 25 by 80 screen its own pair of character and colours, so a cell restored
// from the wrong place cannot pass as the right one.
void paintPattern(screen::Console& console) {
    for (std::size_t i = 0; i < console.state().image.cells.size(); ++i)
        console.state().image.cells[i] = {static_cast<std::uint8_t>(33 + i % 200),
                                          static_cast<std::uint8_t>((i * 7) % 128)};
}

// Row 9 + p of the window, columns 20-53, with a value written from column 47.
std::string fieldRow(int parameter, std::string_view value) {
    // Each label is 32 characters long, which with the two border characters makes the 34 columns
    // from 20 to 53.
    static const std::array<std::string, 8> labels{
        " Serial Port ...........        ", " Baud Rate .............        ",
        " Data Bits .............        ", " Parity ................        ",
        " Stop Bit ..............        ", " Record Terminator .....        ",
        " Display Data ..........        ", " Save Data To File .....        ",
    };
    std::string row = "\xBA" + labels[static_cast<std::size_t>(parameter - 1)] + "\xBA";
    // Offset 27 is column 47, since the row starts at column 20. Replacing as many characters as
    // the value has keeps the row at 34; there is room for six before the right border.
    row.replace(27, value.size(), value);
    return row;
}

// Each test starts with the defaults in the settings, the choices and the line specification, and
// with a painted screen whose copy is kept in before. A test that paints again after changing the
// screen must also renew that copy if it checks the restore.
class SetupScreen : public testing_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        console.scheme = screen::kNormalScheme;
        console.resetTextWindow();
        setDefaultParameters(parameters.commParameters);
        buildParameterTables(parameters);
        composeLineSpec(parameters.commParameters);
        paintPattern(console);
        before = console.state().image.cells;
    }

    // The exception leaves the window on the screen for inspection, and choices made on the way
    // stay in parameters. A second call opens the window afresh with the highlight on field 1.
    void runUntilKeysRunOut(std::initializer_list<std::string> keys) {
        terminal.queueKeys(keys);
        EXPECT_THROW(runSetupScreen(console, parameters), ScriptExhausted);
    }

    // The field whose value cell is in the highlight colours; 0 when none, -1 when several.
    int highlightedField() const {
        // Looks only at the first cell of each value, column 47; how far the bar reaches is
        // checked separately. Once a second field is found the result stays -1, because found is
        // then no longer 0.
        const std::pair highlight{console.scheme.highlightFg, console.scheme.highlightBg};
        int found = 0;
        for (int p = 1; p <= 8; ++p)
            if (colours(9 + p, 47) == highlight)
                found = found == 0 ? p : -1;
        return found;
    }

    // Covers the first 1920 cells. Row 25 is left out because the key hints remain there.
    bool rows1To24Restored() const {
        for (std::size_t i = 0; i < 24 * 80; ++i)
            if (!(console.state().image.cells[i] == before[i]))
                return false;
        return true;
    }

    const CurrentChoice& choice(int parameter) const {
        return parameters.currentChoices.entries[static_cast<std::size_t>(parameter)];
    }

    decltype(console.state().image.cells) before{};
};

TEST_F(SetupScreen, ShouldDrawTheWindowCellForCellInBothSchemes) {
    // Values as the window shows them, in field order and without padding.
    const std::vector<std::string> values{"COM1", "9600", "7", "EVEN", "2", "LF", "YES", "NO"};
    for (const auto& scheme : {screen::kNormalScheme, screen::kAlternativeScheme}) {
        console.scheme = scheme;
        paintPattern(console);
        // With no keys the window is drawn once and stops at its first read, with the highlight on
        // field 1.
        runUntilKeysRunOut({});
        const std::pair window{scheme.windowFg, scheme.windowBg};
        const std::pair highlight{scheme.highlightFg, scheme.highlightBg};

        EXPECT_EQ(rowText(7, 20, 53), "\xC9" + std::string(32, '\xCD') + "\xBB");
        EXPECT_EQ(rowText(8, 20, 53), "\xBA    Communication Parameters    \xBA");
        EXPECT_EQ(rowText(9, 20, 53), "\xC7" + std::string(32, '\xC4') + "\xB6");
        for (int p = 1; p <= 8; ++p)
            EXPECT_EQ(rowText(9 + p, 20, 53), fieldRow(p, values[static_cast<std::size_t>(p - 1)]))
                << p;
        EXPECT_EQ(rowText(18, 20, 53), "\xC8" + std::string(32, '\xCD') + "\xBC");
        for (int r = 7; r <= 18; ++r)
            for (int c = 20; c <= 53; ++c) {
                // The bar is only as long as the value, four cells here; the blanks after it up to
                // the border keep the window colours.
                const bool bar = r == 10 && c >= 47 && c <= 50; // "COM1"
                ASSERT_EQ(colours(r, c), bar ? highlight : window) << r << "," << c;
            }
        // The saved area's three columns beyond the frame are left as they were.
        EXPECT_EQ(console.state().image.at(12, 55), before[11 * 80 + 54]);
        EXPECT_EQ(rowText(25, 1, 79), kKeyHints);
        EXPECT_FALSE(console.state().image.cursor.visible);
    }
}

TEST_F(SetupScreen, ShouldMoveTheHighlightWithWrapAndJumps) {
    // The fields form a ring of eight: Up from 1 gives 8, and Down from 8 gives 1. The last case
    // goes 1, 2, 3, 4 and back to 3.
    const std::vector<std::pair<std::vector<std::string>, int>> cases{
        {{}, 1},
        {{key::kUp}, 8},
        {{key::kDown}, 2},
        {{key::kPgDn, key::kDown}, 1},
        {{key::kDown, key::kDown, key::kPgUp}, 1},
        {{key::kPgDn}, 8},
        {{key::kDown, key::kDown, key::kDown, key::kUp}, 3},
    };
    for (const auto& [keys, field] : cases) {
        // Paints over the window left by the case before, so that its highlight cannot be mistaken
        // for a new one.
        paintPattern(console);
        for (const auto& k : keys)
            terminal.queueKey(k);
        EXPECT_THROW(runSetupScreen(console, parameters), ScriptExhausted);
        EXPECT_EQ(highlightedField(), field) << keys.size() << " keys";
    }
    EXPECT_EQ(terminal.bells, 0);
}

TEST_F(SetupScreen, ShouldBeepAtEscAndOtherKeysAndStayOpen) {
    // Four of the five keys beep. The last has code 0 and is ignored silently, and Esc does not
    // close this window as it does the pop-up.
    runUntilKeysRunOut({key::kEsc, "x", key::kLeft, key::kF1, std::string(1, '\0')});
    EXPECT_EQ(terminal.bells, 4);
    EXPECT_EQ(highlightedField(), 1);
    // No key opened a pop-up, so the choices must still equal the settings they were built from.
    for (int p = 1; p <= 8; ++p)
        EXPECT_EQ(choice(p).value, setting(parameters.commParameters, p));
}

TEST_F(SetupScreen, ShouldBarExactlyTheValueShownAfterBlankingTheField) {
    const std::pair window{console.scheme.windowFg, console.scheme.windowBg};
    const std::pair highlight{console.scheme.highlightFg, console.scheme.highlightBg};

    // The stored "9600" is four cells; columns 51-52 are blanked in the window colours.
    runUntilKeysRunOut({key::kDown});
    // The baud rate is field 2, so it is shown on row 9 + 2 = 11.
    EXPECT_EQ(rowText(11, 47, 52), "9600  ");
    EXPECT_EQ(colours(11, 50), highlight);
    EXPECT_EQ(colours(11, 51), window);
    // Leaving field 1 has put its value back into the plain colours.
    EXPECT_EQ(colours(10, 47), window);

    // Once picked in the pop-up it is the padded "9600 ", and the same field is barred again.
    runUntilKeysRunOut({key::kDown, key::kEnter, key::kEnter});
    // The bar now takes five cells, columns 47 to 51, because the choice holds its padding blank.
    EXPECT_EQ(colours(11, 51), highlight);
    EXPECT_EQ(colours(11, 52), window);
    EXPECT_EQ(choice(kBaudRate).value, "9600 ");
}

struct DataBitsCase {
    const char* name;
    std::string storedDataBits;
    std::vector<std::string> keys; // from field 1
    std::string dataBits;
    std::string parity;
    int parityIndex;
    // Tells whether the script ran dry inside the parity pop-up, which would still be on the
    // screen.
    bool parityPopupOpen;
};

TEST_F(SetupScreen, ShouldForceNoParityWithEightDataBits) {
    // The rule is applied when the Data Bits pop-up closes with 8 in force, even by Esc, and not
    // when the window opens: with 8 stored and that pop-up unopened, parity stays EVEN. Going back
    // to 7 does not bring the old parity back. In that case Enter reopens the pop-up on 8, Up goes
    // to 7 and Enter takes it.
    const std::vector<DataBitsCase> cases{
        {"picking 8",
         "7",
         {key::kDown, key::kDown, key::kEnter, key::kDown, key::kEnter},
         "8",
         "NONE ",
         5,
         false},
        {"esc with 8 stored",
         "8",
         {key::kDown, key::kDown, key::kEnter, key::kEsc},
         "8",
         "NONE ",
         5,
         false},
        {"7 afterwards keeps NONE",
         "7",
         {key::kDown, key::kDown, key::kEnter, key::kDown, key::kEnter, key::kEnter, key::kUp,
          key::kEnter},
         "7",
         "NONE ",
         5,
         false},
        {"8 stored blocks the parity pop-up",
         "8",
         {key::kDown, key::kDown, key::kDown, key::kEnter},
         "8",
         "EVEN",
         1,
         false},
        {"7 opens the parity pop-up",
         "7",
         {key::kDown, key::kDown, key::kDown, key::kEnter},
         "7",
         "EVEN",
         1,
         true},
    };
    for (const auto& c : cases) {
        // Choices and settings from the case before must not carry over, so the defaults come back
        // before the data bits are set and the tables built.
        setDefaultParameters(parameters.commParameters);
        parameters.commParameters.dataBits = c.storedDataBits;
        buildParameterTables(parameters);
        paintPattern(console);
        terminal.bells = 0;
        for (const auto& k : c.keys)
            terminal.queueKey(k);
        EXPECT_THROW(runSetupScreen(console, parameters), ScriptExhausted) << c.name;
        EXPECT_EQ(choice(kDataBits).value, c.dataBits) << c.name;
        EXPECT_EQ(choice(kParity).value, c.parity) << c.name;
        EXPECT_EQ(choice(kParity).index, c.parityIndex) << c.name;
        // Pads the expected text to five cells: "EVEN" becomes "EVEN ", while "NONE " keeps its
        // first five characters.
        EXPECT_EQ(rowText(13, 47, 51), (c.parity + "    ").substr(0, 5)) << c.name;
        // The parity pop-up would have its top left corner at row 9 + 4 = 13, column 54. When it
        // is closed, the painted pattern shows there, character 33 + 1013 % 200 = 46, which
        // differs from the corner.
        EXPECT_EQ(rowText(13, 54, 54) == "\xC9", c.parityPopupOpen) << c.name;
        EXPECT_EQ(terminal.bells, 0) << c.name;
        EXPECT_EQ(parameters.commParameters.parity, "EVEN") << c.name; // only saving copies it over
    }
}

TEST_F(SetupScreen, ShouldLoadTheDefaultsAndCloseOnF2) {
    // Each setting differs from its default, so one that F2 failed to reset would show.
    parameters.commParameters = {"COM2", "300", "8", "O", "1", "CR", "NO", "YES", ""};
    buildParameterTables(parameters);
    composeLineSpec(parameters.commParameters);
    // Picks 600 in the baud rate pop-up first, so that F2 also has to discard a choice made in
    // this window. F2 closes the window, and the call returns without an exception.
    terminal.queueKeys({key::kDown, key::kEnter, key::kDown, key::kEnter, key::kF2});
    runSetupScreen(console, parameters);

    const std::vector<std::pair<int, std::string>> expected{
        {1, "COM1"}, {6, "9600"}, {1, "7"}, {1, "EVEN"}, {2, "2"}, {3, "LF"}, {2, "YES"}, {1, "NO"},
    };
    for (int p = 1; p <= 8; ++p) {
        EXPECT_EQ(choice(p).index, expected[static_cast<std::size_t>(p - 1)].first) << p;
        EXPECT_EQ(choice(p).value, expected[static_cast<std::size_t>(p - 1)].second) << p;
        // F2 changes the settings as well as the choices, whereas picking a value changes the
        // choices only.
        EXPECT_EQ(setting(parameters.commParameters, p),
                  expected[static_cast<std::size_t>(p - 1)].second)
            << p;
    }
    EXPECT_EQ(parameters.commParameters.lineSpec, "COM2: 300,O,8,1"); // recomposed only when saved
    EXPECT_TRUE(rows1To24Restored()) << screenDump();
    EXPECT_EQ(rowText(25, 1, 79), kKeyHints);
    EXPECT_FALSE(terminal.keysLeft());
}

TEST_F(SetupScreen, ShouldCloseOnF10KeepingThePickedChoices) {
    for (const auto& scheme : {screen::kNormalScheme, screen::kAlternativeScheme}) {
        console.scheme = scheme;
        // The first round leaves the picked values in the choices but not in the settings.
        // Rebuilding from the settings returns the choices to the defaults, so the same keys work
        // in the second scheme.
        buildParameterTables(parameters);
        paintPattern(console);
        before = console.state().image.cells;
        // Baud rate to 300, record terminator (whose pop-up reaches row 20) to TAB.
        terminal.queueKeys({key::kDown, key::kEnter, key::kPgUp, key::kEnter, key::kDown,
                            key::kDown, key::kDown, key::kDown, key::kEnter, key::kPgUp,
                            key::kEnter, key::kF10});
        runSetupScreen(console, parameters);
        EXPECT_EQ(choice(kBaudRate).index, 1);
        EXPECT_EQ(choice(kBaudRate).value, "300  ");
        EXPECT_EQ(choice(kRecordTerminator).value, "TAB");
        // F10 closes without copying the choices into the settings; saving does that.
        EXPECT_EQ(parameters.commParameters.baudRate, "9600");
        EXPECT_TRUE(rows1To24Restored()) << screenDump();
        EXPECT_EQ(rowText(25, 1, 79), kKeyHints);
        EXPECT_EQ(terminal.bells, 0);
    }
}

} // namespace
