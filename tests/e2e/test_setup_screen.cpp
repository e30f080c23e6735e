// The setup screen and its pop-ups on the real terminal: layout, colours, and what it saves.
#include <gtest/gtest.h>

#include "e2e/program_case.h"
#include "e2e/screen_text.h"

namespace e2e {
namespace {

// Drives the setup screen by keys in a terminal emulator and checks the drawn cells, the status
// row and the bytes saved in VOKITRA.DAT. One test compares layout and colours in both schemes,
// each in a session of its own, while the others change settings by pop-up or by F2 and then read
// the file. Each key that redraws is followed by a wait for the text it should bring, so the
// checks that come after see the new screen.
class SetupScreen : public ProgramCase {
protected:
    // Takes the session as a parameter, so it serves both the fixture's own and a test's local
    // one. The wait includes the "NO" of row 17, the window's last field, so it suits only
    // settings that do not save to a file.
    void openSetup(VtermSession& t) {
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        t.type("1");
        ASSERT_TRUE(t.waitForRows({{8, "Communication Parameters", 25},
                                   {25, "<F2> to Load Defaults", 59},
                                   {17, "NO", 47}}));
    }
};

// One colour scheme: the arguments that select it and the colour numbers expected. The normal
// scheme has window text 14 on 1 and the bar 1 on 7.
struct Colours {
    const char* name;
    std::vector<std::string> args;
    int windowFg, windowBg, highlightFg, highlightBg;
};

TEST_F(SetupScreen, ShouldDrawTheWindowHintsAndPopupsInBothSchemes) {
    const std::vector<Colours> schemes{{"normal", {}, 14, 1, 1, 7},
                                       {"alternative", {"/b"}, 0, 7, 15, 0}};
    for (const auto& sc : schemes) {
        SCOPED_TRACE(sc.name);
        // The scheme is chosen by a start argument, so each one needs a fresh program.
        VtermSession t;
        t.start(programOptions(sc.args));
        openSetup(t);
        const std::vector<std::string> rows{
            "╔════════════════════════════════╗", "║    Communication Parameters    ║",
            "╟────────────────────────────────╢", "║ Serial Port ...........  COM1  ║",
            "║ Baud Rate .............  9600  ║", "║ Data Bits .............  7     ║",
            "║ Parity ................  EVEN  ║", "║ Stop Bit ..............  2     ║",
            "║ Record Terminator .....  LF    ║", "║ Display Data ..........  YES   ║",
            "║ Save Data To File .....  NO    ║", "╚════════════════════════════════╝"};
        // The window spans rows 7 to 18 and columns 20 to 53. cp437() turns the expected text into
        // the bytes the cells hold, so each frame character counts as one column.
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(t.text(7 + static_cast<int>(i), 20, 34), cp437(rows[i])) << 7 + i;
        EXPECT_EQ(t.rowText(25), cp437(" <F10> to Return to Main Screen                           "
                                       "<F2> to Load Defaults "));
        EXPECT_EQ(t.fgAt(25, 2), 15);
        // The bar covers exactly the stored value's four characters.
        for (int c = 47; c <= 50; ++c) {
            EXPECT_EQ(t.fgAt(10, c), sc.highlightFg) << c;
            EXPECT_EQ(t.bgAt(10, c), sc.highlightBg) << c;
        }
        // Column 51 is the first cell past the bar, and row 12 is a field that is not selected.
        EXPECT_EQ(t.bgAt(10, 51), sc.windowBg);
        EXPECT_EQ(t.fgAt(12, 47), sc.windowFg);

        t.press(Key::Down);
        t.press(Key::Enter); // the baud rate pop-up: rows 11-18, columns 54-60
        ASSERT_TRUE(t.waitForText(18, "╚═════╝", 54));
        const std::vector<std::string> popup{"╔═════╗", "║300  ║", "║600  ║", "║1200 ║",
                                             "║2400 ║", "║4800 ║", "║9600 ║", "╚═════╝"};
        for (std::size_t i = 0; i < popup.size(); ++i)
            EXPECT_EQ(t.text(11 + static_cast<int>(i), 54, 7), cp437(popup[i])) << 11 + i;
        // The pop-up opens on the stored value: 9600 is its sixth entry, on row 11 + 6 = 17, and
        // 4800 above it keeps the window's colour.
        EXPECT_EQ(t.bgAt(17, 55), sc.highlightBg);
        EXPECT_EQ(t.bgAt(16, 55), sc.windowBg);
        // Esc leaves the pop-up without a choice, so the status row below still says 9600.
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForText(18, "╚════════════════════════════════╝", 20));
        EXPECT_EQ(t.charAt(18, 54), 'u'); // the backdrop is back where the pop-up was
        t.press(Key::F10);
        ASSERT_TRUE(t.waitForText(25, "COMMUNICATION PARAMETERS = COM1: 9600,E,7,2", 1));
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
    }
}

TEST_F(SetupScreen, ShouldSaveAChangedBaudRateAndPortAfterF10) {
    startProgram();
    openSetup(s);
    s.press(Key::Enter); // port pop-up
    ASSERT_TRUE(s.waitForText(13, "╚════╝", 54));
    // The bar starts on the stored COM1, so one Down reaches COM2.
    s.press(Key::Down);
    s.press(Key::Enter);
    ASSERT_TRUE(s.waitForText(10, "COM2", 47));
    s.press(Key::Down);
    s.press(Key::Enter); // baud rate pop-up
    ASSERT_TRUE(s.waitForText(18, "╚═════╝", 54));
    // PageUp goes from 9600 to the first entry, 300.
    s.press(Key::PageUp);
    s.press(Key::Enter);
    // The trailing blanks matter: they show that the last digit of the longer 9600 was
    // overwritten.
    ASSERT_TRUE(s.waitForText(11, "300  ", 47));
    s.press(Key::F10);
    ASSERT_TRUE(s.waitForRows({{25, "COMMUNICATION PARAMETERS = COM2: 300,E,7,2", 1},
                               {25, "RECORD TERMINATOR = LF", 56}}));
    // Fields have fixed widths, so 300 is padded to five characters and NO to three.
    EXPECT_EQ(readFile("VOKITRA.DAT"), std::string("COM2 300  E72YESNO LF \r\n"));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST_F(SetupScreen, ShouldPutTheDefaultsInPlaceWithF2) {
    // Every setting here differs from its default, so none can pass by having been left alone.
    // Saving is YES, which openSetup() would not accept, so the screen is opened by hand.
    writeFile("VOKITRA.DAT", "COM2 300  N81NO YESCR \r\n");
    startProgram();
    ASSERT_TRUE(s.waitForText(25, "COM2: 300,N,8,1", 28));
    s.type("1");
    ASSERT_TRUE(s.waitForText(8, "Communication Parameters", 25));
    s.press(Key::F2);
    // F2 alone returns to the main screen, without F10: row 25 shows the settings there and key
    // hints in setup.
    ASSERT_TRUE(s.waitForRows({{25, "COMMUNICATION PARAMETERS = COM1: 9600,E,7,2", 1},
                               {25, "RECORD TERMINATOR = LF", 56}}));
    // The explicit length makes the comparison cover exactly 24 bytes, line end included.
    const std::string example{"\x43\x4F\x4D\x31\x20\x39\x36\x30\x30\x20\x45\x37"
                              "\x32\x59\x45\x53\x4E\x4F\x20\x4C\x46\x20\x0D\x0A",
                              24};
    EXPECT_EQ(readFile("VOKITRA.DAT"), example);
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
}

} // namespace
} // namespace e2e
