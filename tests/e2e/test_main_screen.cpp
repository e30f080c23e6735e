// The real program's first screen, its colours in both schemes, on terminals without colours or
// without UTF-8, a failing settings load, and every way out leaving the terminal as it was.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>

#include "e2e/program_case.h"
#include "e2e/screen_text.h"

namespace e2e {
namespace {

// The numbers are palette indices as the terminal session reports them. The args are what selects
// the scheme, and the rest is what the screen must then show.
struct Scheme {
    const char* name;
    std::vector<std::string> args;
    int backdropFg, windowFg, windowBg, highlightFg, highlightBg;
};

const std::string kPeriod = "Quorvantel ";

// Rows count from 1. The 11-character period runs on across row ends, so row 2 starts at offset
// 80, which is 80 % 11 = 3 letters into the word: "rvantel Quor...". After four rows it starts
// over, so row 5 equals row 1. Row 0 would give a negative offset and make substr throw.
std::string backdropRow(int row) {
    std::string text;
    // The fourth row ends at offset 320, so 400 characters always leave a full 80 for substr to
    // cut.
    while (text.size() < 400)
        text += kPeriod;
    return text.substr(static_cast<std::size_t>(((row - 1) % 4) * 80), 80);
}

class MainScreen : public ProgramCase {};

TEST_F(MainScreen, ShouldDrawTheFirstScreenCellForCellInBothSchemes) {
    // The switch is given here in lower case with other letters around it, where a later test
    // passes a plain /B. Both must bring up the alternative scheme.
    const std::vector<Scheme> schemes{
        {"normal", {}, 8, 14, 1, 1, 7},
        {"alternative", {"x/by"}, 7, 0, 7, 15, 0},
    };
    for (const auto& sc : schemes) {
        SCOPED_TRACE(sc.name);
        VtermSession t;
        t.start(programOptions(sc.args));
        // Waiting for the title and for the terminator near the end of the bottom row keeps the
        // cell checks below from reading a half-drawn screen.
        ASSERT_TRUE(t.waitForRows({{8, "Vokitra Interface Program", 25}, {25, "LF", 76}}));
        // The backdrop fills rows 1 to 23 only; row 24 is blank and row 25 holds the settings
        // line. The box covers columns 20 to 56, so 19 columns stay visible on its left and 24 on
        // its right: 19 + 37 + 24 = 80.
        for (int r = 1; r <= 23; ++r) {
            const std::string pattern = backdropRow(r);
            EXPECT_EQ(t.text(r, 1, 19), pattern.substr(0, 19)) << r;
            EXPECT_EQ(t.text(r, 57, 24), pattern.substr(56)) << r;
            EXPECT_EQ(t.fgAt(r, 1), sc.backdropFg) << r;
            EXPECT_EQ(t.bgAt(r, 1), 0) << r;
        }
        EXPECT_EQ(t.text(7, 20, 37), cp437("╔═══════════════════════════════════╗"));
        EXPECT_EQ(t.text(8, 20, 37), cp437("║    Vokitra Interface Program      ║"));
        EXPECT_EQ(t.text(9, 20, 37), cp437("╟───────────────────────────────────╢"));
        EXPECT_EQ(t.text(10, 20, 37), cp437("║ 1. Setup Parameters               ║"));
        EXPECT_EQ(t.text(11, 20, 37), cp437("║ 2. Upload data (automatic mode)   ║"));
        EXPECT_EQ(t.text(12, 20, 37), cp437("║ 3. Upload data (interactive mode) ║"));
        EXPECT_EQ(t.text(13, 20, 37), cp437("║ 4. Clear Vokitra's memory         ║"));
        EXPECT_EQ(t.text(14, 20, 37), cp437("║ 5. Quit                           ║"));
        EXPECT_EQ(t.text(15, 20, 37), cp437("╚══════════════════════════[v 2.10]═╝"));
        // Columns 21 to 55 lie between the box's borders. Row 10 is the first menu item,
        // highlighted at the start, and row 11 shows an item that is not.
        for (int c = 21; c <= 55; ++c) {
            ASSERT_EQ(t.fgAt(10, c), sc.highlightFg) << c;
            ASSERT_EQ(t.bgAt(10, c), sc.highlightBg) << c;
            ASSERT_EQ(t.fgAt(11, c), sc.windowFg) << c;
            ASSERT_EQ(t.bgAt(11, c), sc.windowBg) << c;
        }
        // The highlight stops short of the border, which keeps the window's colours even on the
        // highlighted row.
        EXPECT_EQ(t.fgAt(10, 20), sc.windowFg);
        EXPECT_EQ(t.bgAt(7, 56), sc.windowBg);
        EXPECT_EQ(t.rowText(24), std::string(80, ' '));
        EXPECT_EQ(t.bgAt(24, 40), 0);
        EXPECT_EQ(t.rowText(25), "COMMUNICATION PARAMETERS = COM1: 9600,E,7,2            "
                                 "RECORD TERMINATOR = LF   ");
        EXPECT_EQ(t.fgAt(25, 1), 15);
        EXPECT_EQ(t.bgAt(25, 1), 0);
        EXPECT_FALSE(t.cursor().visible);
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitStatus(), 0);
    }
}

TEST_F(MainScreen, ShouldLeaveAnEmptySettingsFileAndExitCleanlyOnEsc) {
    startProgram();
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    // The test writes no settings itself, so the file found here, with nothing in it, comes from
    // the program's start.
    EXPECT_TRUE(std::filesystem::exists(path("VOKITRA.DAT")));
    EXPECT_EQ(std::filesystem::file_size(path("VOKITRA.DAT")), 0u);
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 0);
    EXPECT_FALSE(s.altScreen());
    EXPECT_TRUE(s.cursor().visible);
}

TEST_F(MainScreen, ShouldReportAFailingSettingsLoadThenShowEmptySettings) {
    // A directory under the settings file's name makes the load fail without relying on
    // permissions, which a root user would bypass.
    std::filesystem::create_directory(path("VOKITRA.DAT"));
    startProgram();
    ASSERT_TRUE(s.waitForRows({{5, "DOS error # 75 has occured.", 17}, {4, "╔", 15}}));
    // The bells may be read later than the box's text, so they are waited for instead of being
    // checked at once.
    EXPECT_TRUE(s.waitFor([](const VtermSession& t) { return t.bellCount() >= 2; }));
    s.press(Key::Enter);
    ASSERT_TRUE(s.waitForRows({{8, "Vokitra Interface Program", 25},
                               {25, "COMMUNICATION PARAMETERS = : ,,,", 1},
                               {25, "RECORD TERMINATOR =      ", 56}}));
    // Column 15, the box's left edge, is index 14 in the pattern. Row 5 lies above the menu, so
    // only backdrop may be there: "rvantel Qu".
    EXPECT_EQ(s.text(5, 15, 10), backdropRow(5).substr(14, 10)); // the box is gone
    // Leaves by the Quit item's number, where the other tests leave by Esc.
    s.type("5");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST_F(MainScreen, ShouldRestoreTheTerminalWhenTerminatedBySignal) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        VtermSession t;
        t.start(programOptions());
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        // The exit must still be reported as death by this very signal, so a program that cleaned
        // up and then returned a status would fail here, as would one that died at once with the
        // alternate screen still on.
        t.kill(sig);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitSignal(), sig);
        EXPECT_FALSE(t.altScreen());
        EXPECT_TRUE(t.cursor().visible);
    }
}

TEST_F(MainScreen, ShouldAskForALargerTerminalAndDrawOnceResized) {
    auto options = programOptions();
    options.rows = 20;
    options.columns = 60;
    s.start(options);
    // The message's place is left open: any row that mentions 80, the width needed, will do.
    ASSERT_TRUE(s.waitFor([](const VtermSession& t) {
        for (int r = 1; r <= t.rows(); ++r)
            if (t.rowText(r).find("80") != std::string::npos)
                return true;
        return false;
    }));
    // The margins are (30 - 25) / 2 = 2 rows and (100 - 80) / 2 = 10 columns, so the title
    // expected at row 8, column 25 on a plain 80 x 25 terminal moves to row 10, column 35.
    s.resize(30, 100);
    // The 80 x 25 screen is centred: it starts at row 3, column 11.
    ASSERT_TRUE(s.waitForRows({{10, "Vokitra Interface Program", 35},
                               {27, "COMMUNICATION PARAMETERS =", 11},
                               {27, "LF", 86}}));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
}

// Without colours (a monochrome terminal, or NO_COLOR) the menu's highlight is reverse video and
// its box is not; without UTF-8 (LC_ALL=C) the frames come from the terminal's line-drawing set,
// single lines for the double ones, in both schemes.
TEST_F(MainScreen, ShouldDrawTheMenuWithoutColoursOrUtf8SoThatTheHighlightStandsOut) {
    // env and term are what the program is given; colours and utf8 are what it must make of them.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        const char* term;
        bool colours;
        bool utf8;
    };
    const std::vector<Case> cases{
        {"NO_COLOR", {{"NO_COLOR", "1"}}, "xterm-256color", false, true},
        {"LC_ALL=C", {{"LC_ALL", "C"}}, "xterm-256color", true, false},
        {"vt100", {}, "vt100", false, true},
        {"vt100, LC_ALL=C, NO_COLOR", {{"LC_ALL", "C"}, {"NO_COLOR", "x"}}, "vt100", false, false},
    };
    // Both lists hold the box's rows 7, 9, 11 and 15 in the same order, as the checks below index
    // either one.
    const std::vector<std::string> doubleFrames{
        "╔═══════════════════════════════════╗", "╟───────────────────────────────────╢",
        "║ 2. Upload data (automatic mode)   ║", "╚══════════════════════════[v 2.10]═╝"};
    const std::vector<std::string> singleFrames{
        "┌───────────────────────────────────┐", "├───────────────────────────────────┤",
        "│ 2. Upload data (automatic mode)   │", "└──────────────────────────[v 2.10]─┘"};
    for (const Case& c : cases) {
        for (const bool alternative : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (alternative ? ", /B" : ""));
            VtermSession t;
            t.start(programOptions(alternative ? std::vector<std::string>{"/B"}
                                               : std::vector<std::string>{},
                                   c.env, c.term));
            ASSERT_TRUE(t.waitForRows({{8, "Vokitra Interface Program", 25}, {25, "LF", 76}}));
            const std::vector<std::string>& frames = c.utf8 ? doubleFrames : singleFrames;
            EXPECT_EQ(t.text(7, 20, 37), cp437(frames[0]));
            EXPECT_EQ(t.text(9, 20, 37), cp437(frames[1]));
            EXPECT_EQ(t.text(11, 20, 37), cp437(frames[2]));
            EXPECT_EQ(t.text(15, 20, 37), cp437(frames[3]));
            const ScreenCell highlight = t.cell(10, 30);
            const ScreenCell box = t.cell(11, 30);
            const ScreenCell backdrop = t.cell(1, 1);
            // With colours it is enough that the backgrounds differ, and the reverse-video checks
            // do not apply.
            if (c.colours) {
                EXPECT_NE(highlight.bg, box.bg);
                continue;
            }
            EXPECT_NE(highlight.reverse, box.reverse);
            // The alternative scheme reverses the box itself, so there the highlight is the part
            // that stays unreversed.
            EXPECT_EQ(box.reverse, alternative);
            EXPECT_FALSE(backdrop.reverse);
            // Nothing in colour: the terminal's own colours (bright where bold), or their
            // reverse.
            for (const ScreenCell& cell : {highlight, box, backdrop}) {
                // Masking with 7 drops the bright bit, so 15 counts as 7. A reversed cell reports
                // its colours already swapped, light background and black text.
                EXPECT_EQ((cell.reverse ? cell.bg : cell.fg) & 7, 7);
                EXPECT_EQ(cell.reverse ? cell.fg : cell.bg, 0);
            }
        }
    }
}

// Where no alternate screen hides it, the quit's screen is what stays: every cell blank in light
// grey on black, and the cursor at the top left, where the shell's prompt comes. A larger
// terminal is cleared whole, its margins too.
TEST_F(MainScreen, ShouldLeaveTheQuitScreenOnTerminalsWithoutAnAlternateScreen) {
    struct Case {
        const char* term;
        int rows;
        int columns;
    };
    constexpr std::array kCases{Case{"linux", 25, 80}, Case{"vt100", 25, 80}, Case{"vt220", 25, 80},
                                Case{"linux", 30, 100}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.columns) + " x " +
                     std::to_string(c.rows));
        VtermSession t;
        auto options = programOptions({}, {}, c.term);
        options.rows = c.rows;
        options.columns = c.columns;
        t.start(options);
        // The centred screen moves the title down by the top margin: row 8 on 25 rows, row 10 on
        // 30.
        ASSERT_TRUE(t.waitForText(8 + (c.rows - 25) / 2, "Vokitra Interface Program"));
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitStatus(), 0);
        EXPECT_FALSE(t.altScreen());
        // Bad cells are counted and reported once with a dump, since a check per cell could print
        // up to 3000 failures on the largest terminal.
        int wrong = 0;
        for (int r = 1; r <= c.rows; ++r)
            for (int col = 1; col <= c.columns; ++col) {
                const ScreenCell cell = t.cell(r, col);
                wrong += cell.ch != ' ' || cell.fg != 7 || cell.bg != 0 || cell.bold ||
                                 cell.reverse || cell.blink
                             ? 1
                             : 0;
            }
        EXPECT_EQ(wrong, 0) << t.dump(true);
        EXPECT_EQ(t.cursor().row, 1);
        EXPECT_EQ(t.cursor().column, 1);
        EXPECT_TRUE(t.cursor().visible);
    }
}

} // namespace
} // namespace e2e
