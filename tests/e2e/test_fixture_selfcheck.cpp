// Proves the terminal fixture reads screens, colours, cursor, bells and exit status correctly,
// using small shell scripts whose output is known.
#include "e2e/screen_text.h"
#include "e2e/vterm_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace e2e {
namespace {

// Runs short /bin/sh scripts in a VtermSession and checks the screen, raw output and exit state
// the session reports against what each script must produce. A test builds its own session, starts
// it, waits for the exit or for some text, and only then reads the screen, so the tests share no
// state. Rows and columns count from 1. The code page 437 conversions are also checked on their
// own, with no session.
StartOptions shell(std::string script, std::string term = "xterm-256color") {
    return StartOptions{.binary = "/bin/sh", .args = {"-c", std::move(script)}, .term = term};
}

TEST(VtermSession, ShouldReadTextCursorAndExitStatus) {
    VtermSession s;
    // The raw string leaves \n and \033 for the shell's printf to interpret. "mark" starts at row
    // 5, column 10 and fills columns 10 to 13, so the cursor ends in column 14.
    s.start(shell(R"(printf 'hello\n\033[5;10Hmark'; exit 3)"));
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 3);
    // A row reads back at full width, padded with blanks: 5 letters + 75 spaces = 80 columns.
    EXPECT_EQ(s.rowText(1), "hello" + std::string(75, ' '));
    EXPECT_EQ(s.text(5, 10, 4), "mark");
    EXPECT_EQ(s.charAt(5, 9), ' ');
    EXPECT_EQ(s.cursor().row, 5);
    EXPECT_EQ(s.cursor().column, 14);
    // output() keeps the bytes as the program sent them, escape sequences included, while the
    // screen shows only their effect.
    EXPECT_NE(s.output().find("\x1b[5;10H"), std::string::npos);
    EXPECT_EQ(s.rows(), 25);
    EXPECT_EQ(s.columns(), 80);
}

TEST(VtermSession, ShouldReadColoursAsPcColourNumbers) {
    struct Case {
        const char* term;
        const char* sgr;
        int fg;
        int bg;
    };
    // Curses colour numbers have red and blue the other way round from the PC's.
    constexpr Case kCases[] = {
        {.term = "xterm-256color", .sgr = "0", .fg = 7, .bg = 0},
        {.term = "xterm-256color", .sgr = "31;44", .fg = 4, .bg = 1},
        {.term = "xterm-256color", .sgr = "93;40", .fg = 14, .bg = 0},
        {.term = "xterm-256color", .sgr = "38;5;12;48;5;3", .fg = 9, .bg = 6},
        {.term = "xterm-256color", .sgr = "90;47", .fg = 8, .bg = 7},
        {.term = "xterm-256color", .sgr = "38;5;100", .fg = -1, .bg = 0},
        {.term = "xterm-256color", .sgr = "7;31;46", .fg = 3, .bg = 4},
        // Bold brightens only where the terminal has no bright colours of its own.
        {.term = "xterm-256color", .sgr = "1;34", .fg = 1, .bg = 0},
        {.term = "xterm", .sgr = "1;34", .fg = 9, .bg = 0},
        {.term = "xterm", .sgr = "1;33;41", .fg = 14, .bg = 4},
        {.term = "xterm", .sgr = "34", .fg = 1, .bg = 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.term) + " SGR " + c.sgr);
        VtermSession s;
        // The X lands in the top left cell, whose colours are then read. For "7;31;46", red is PC
        // 4 and cyan PC 3, and reverse video swaps them to foreground 3 on background 4. Colour
        // 100 is outside the first 16, so it reads as -1.
        s.start(shell(std::string("printf '\\033[") + c.sgr + "mX'", c.term));
        ASSERT_TRUE(s.waitForExit());
        EXPECT_EQ(s.fgAt(1, 1), c.fg);
        EXPECT_EQ(s.bgAt(1, 1), c.bg);
    }
}

TEST(VtermSession, ShouldTrackBellsCursorVisibilityAndAlternateScreen) {
    VtermSession s;
    // The h ends the sequence that switches screens, so "alt" is plain text. "main" left the
    // cursor in column 5, which is where "alt" starts on the new screen.
    s.start(shell(R"(printf 'main\a\a\033[?25l\033[?1049halt\033[4 q')"));
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.bellCount(), 2);
    EXPECT_FALSE(s.cursor().visible);
    EXPECT_EQ(s.cursor().shape, CursorShape::Underline);
    EXPECT_TRUE(s.altScreen());
    // The alternate screen starts clear; the cursor keeps its column.
    EXPECT_EQ(s.text(1, 1, 8), "    alt ");
}

TEST(VtermSession, ShouldReadGlyphsBackAsCodePage437Bytes) {
    VtermSession s;
    // Eight glyphs fill columns 1 to 8 and column 9 stays blank. The expected string needs its
    // explicit length of 9, or it would end at the zero byte.
    s.start(shell("printf '╔═╗☺⌂é█€'"));
    ASSERT_TRUE(s.waitForExit());
    // The euro sign has no byte: it reads as 0, which nothing the program draws reads as.
    EXPECT_EQ(s.text(1, 1, 9), std::string("\xC9\xCD\xBB\x01\x7F\x82\xDB\0 ", 9));
    EXPECT_TRUE(s.rowMatches({.row = 1, .text = "╔═╗", .column = 1}));
    // With a column given, the text must start exactly there, and this one starts in column 2.
    // With no column, it may start further along the row.
    EXPECT_FALSE(s.rowMatches({.row = 1, .text = "═╗", .column = 1}));
    EXPECT_TRUE(s.rowMatches({.row = 1, .text = "═╗"}));
}

TEST(Cp437, ShouldMapEveryByteBackToItself) {
    // Byte 0 is left out because it stands for a character with no byte. The counter is an int
    // because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int b = 1; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(cp437FromCodepoint(codepointFromCp437(byte)), byte) << "byte " << b;
    }
    EXPECT_EQ(cp437("╟─╢ ß"), "\xC7\xC4\xB6 \xE1");
    // Beta shares byte E1 with the sharp s above, so two characters may give one byte; only the
    // trip from byte to character and back is exact.
    EXPECT_EQ(cp437("β"), "\xE1");
    EXPECT_THROW(cp437("€"), std::invalid_argument);
    // A lone C9 is a UTF-8 lead byte with nothing after it, so it is refused as malformed input.
    EXPECT_THROW(cp437("\xC9"), std::invalid_argument);
}

TEST(VtermSession, ShouldSendKeysForTheCursorKeyModeAndAnswerPositionRequests) {
    struct Case {
        const char* mode;
        std::initializer_list<Key> keys;
        const char* bytes; // after the answer to the position request, 1b 5b 31 3b 31 52
    };
    const Case kCases[] = {
        {.mode = "",
         .keys = {Key::Up, Key::Home, Key::End, Key::F1},
         .bytes = "1b 5b 41 1b 5b 48 1b 5b 46 1b 4f 50"},
        {.mode = "",
         .keys = {Key::PageDown, Key::Delete, Key::F10, Key::Enter, Key::Backspace, Key::Tab},
         .bytes = "1b 5b 36 7e 1b 5b 33 7e 1b 5b 32 31 7e 0d 7f 09"},
        // Application cursor keys, which the program switches on with keypad mode.
        {.mode = "\\033[?1h",
         .keys = {Key::Up, Key::Home, Key::End, Key::F1},
         .bytes = "1b 4f 41 1b 4f 48 1b 4f 46 1b 4f 50"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bytes);
        const std::string expected = std::string("1b 5b 31 3b 31 52 ") + c.bytes;
        // Each byte takes two hex digits and a space, except that the last has no space: 53
        // characters give (53 + 1) / 3 = 18 bytes. dd stops after exactly that many, which lets od
        // print.
        const auto count = std::to_string((expected.size() + 1) / 3);
        VtermSession s;
        // Without raw mode the terminal would hold the keys back until a line end and turn Enter's
        // 0d into 0a; without -echo they would also appear on the screen. -w64 keeps the dump on
        // one line.
        s.start(shell(std::string("stty raw -echo; printf '") + c.mode +
                      "\\033[6n'; dd bs=1 count=" + count + " 2>/dev/null | od -An -tx1 -w64"));
        // The request is the sign that the terminal is raw; its answer goes ahead of the keys.
        ASSERT_TRUE(s.waitFor(
            [](const VtermSession& t) { return t.output().find("\x1b[6n") != std::string::npos; }));
        s.press(c.keys);
        EXPECT_TRUE(s.waitForText(1, expected));
    }
}

TEST(VtermSession, ShouldSetTheChildsEnvironmentAndDirectory) {
    VtermSession s;
    // The single quotes leave the variables for the child shell to expand. LANG is not among the
    // options, yet the child must see C.UTF-8.
    s.start(StartOptions{.binary = "/bin/sh",
                         .args = {"-c", R"(printf '%s|%s|%s|%s' "$TERM" "$LANG" "$EXTRA" "$PWD")"},
                         .env = {{"EXTRA", "added"}},
                         .workingDirectory = "/tmp",
                         .term = "xterm"});
    ASSERT_TRUE(s.waitForText(1, "xterm|C.UTF-8|added|/tmp", 1));
}

TEST(VtermSession, ShouldPassResizesToTheProgram) {
    VtermSession s;
    // A shell runs a trap only once its foreground command has ended, but a signal interrupts wait
    // at once. So sleep runs in the background, and the new size is printed without delay.
    s.start(shell(R"(trap 'stty size' WINCH; stty size; while :; do sleep 1 & wait $!; done)"));
    // The first size is printed after the trap is set, so seeing it means that a resize will be
    // caught.
    ASSERT_TRUE(s.waitForText(1, "25 80", 1));
    s.resize(30, 100);
    ASSERT_TRUE(s.waitForText(2, "30 100", 1));
    EXPECT_EQ(s.rows(), 30);
    EXPECT_EQ(s.columns(), 100);
}

TEST(VtermSession, ShouldReportHowTheChildEnded) {
    VtermSession killed;
    // exec puts sleep in the shell's place, so the signal reaches the process that is sleeping.
    killed.start(shell("exec sleep 30"));
    killed.kill(SIGTERM);
    ASSERT_TRUE(killed.waitForExit());
    EXPECT_EQ(killed.exitSignal(), SIGTERM);
    EXPECT_EQ(killed.exitStatus(), std::nullopt);

    VtermSession missing;
    // A program that cannot be run shows as a child that exited with 127, the shell's own status
    // for a command not found.
    missing.start(StartOptions{.binary = "/nonexistent/program"});
    ASSERT_TRUE(missing.waitForExit());
    EXPECT_EQ(missing.exitStatus(), 127);
}

TEST(VtermSession, ShouldFailAWaitAtOnceWithTheScreenWhenTheProgramHasEnded) {
    VtermSession s;
    s.start(shell("printf 'abc'"));
    // The limit is far longer than the script runs, so a wait that missed the program's end would
    // hold the test for five minutes.
    const auto result = s.waitForText(1, "xyz", 0, std::chrono::minutes(5));
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("the program ended"), std::string::npos) << message;
    // The failure message shows the screen with numbered rows, from 01 to 25.
    EXPECT_NE(message.find("01|abc "), std::string::npos) << message;
    EXPECT_NE(message.find("25|"), std::string::npos) << message;
}

} // namespace
} // namespace e2e
