// The real program's hold on its terminal: sizes no screen fits, stops and continues, signal
// keys at quit, and keys that are not what they seem.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "e2e/collector_log.h"
#include "e2e/process_status.h"
#include "e2e/program_case.h"
#include "e2e/screen_text.h"

namespace e2e {
namespace {

constexpr const char* kSaveToFile = "COM1 9600 E72YESYESLF \r\n";
// What the xterm-256color entry sends to enter and leave the alternate screen and show the
// cursor.
constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr int kRepeats = 200;
constexpr long kPeakMemoryLimitKiB = 16 * 1024;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory dwarfs the program's own.
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The terminal's modes are the ones it started with, and the output leaves the alternate
// screen and shows the cursor after it last entered it.
::testing::AssertionResult terminalRestored(const VtermSession& t) {
    if (!sameModes(t.currentModes(), t.initialModes()))
        return ::testing::AssertionFailure() << "the terminal's modes differ from the original";
    const std::string& out = t.output();
    const std::size_t entered = out.rfind(kEnterAlternateScreen);
    if (entered == std::string::npos)
        return ::testing::AssertionFailure() << "the alternate screen was never entered";
    const std::size_t left = out.find(kLeaveAlternateScreen, entered);
    if (left == std::string::npos)
        return ::testing::AssertionFailure() << "the alternate screen was not left";
    if (out.find(kShowCursor, left) == std::string::npos)
        return ::testing::AssertionFailure() << "the cursor was not shown after leaving";
    if (t.altScreen())
        return ::testing::AssertionFailure() << "the emulator still shows the alternate screen";
    return ::testing::AssertionSuccess();
}

class TerminalHold : public ProgramCase {
protected:
    std::string memory() const { return path("collector.mem").string(); }
    std::string logPath() const { return path("collector.log").string(); }
    std::pair<std::string, std::string> com1(const std::string& options = "") const {
        return {"VOKITRA_COM1", "sim:" + memory() + "?log=" + logPath() + options};
    }

    static std::string lines(int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += "LOT" + std::to_string(500000 + i) + ";QTY " + std::to_string(i % 89) + "\n";
        return bytes;
    }

    // Starts an automatic upload at the line's real speed into UP.DAT.
    void startRealtimeUpload(const std::string& stored) {
        writeFile("collector.mem", stored);
        writeFile("VOKITRA.DAT", kSaveToFile);
        startProgram({}, {com1("&realtime=1")});
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
        s.type("2");
        ASSERT_TRUE(s.waitForText(8, "Name Of The Saving File:", 28));
        s.type("UP\r");
        ASSERT_TRUE(s.waitForText(1, "Uploading Data", 33));
    }

    ::testing::AssertionResult waitForUploaded(const std::string& stored) {
        return s.waitFor([&](const VtermSession&) { return readFile("UP.DAT") == stored + "\x04"; },
                         std::chrono::seconds(90), "the whole upload in UP.DAT");
    }

    // Sends SIGTSTP, and once the program has stopped with its terminal given back, SIGCONT;
    // returns whether the terminal was restored while the program was stopped.
    bool stopAndContinue(VtermSession& t) {
        t.kill(SIGTSTP);
        EXPECT_TRUE(t.waitFor([](const VtermSession& v) { return processStopped(v.pid()); },
                              kDefaultTimeout, "the program to stop"));
        const bool restored = t.waitFor([](const VtermSession& v) { return !v.altScreen(); },
                                        kDefaultTimeout, "the alternate screen to be left") &&
                              terminalRestored(t);
        t.kill(SIGCONT);
        EXPECT_TRUE(t.waitFor(
            [](const VtermSession& v) { return v.altScreen() && !processStopped(v.pid()); },
            kDefaultTimeout, "the program to take the terminal again"));
        return restored;
    }
};

TEST_F(TerminalHold, ShouldUploadThroughHugeResizesWithinASmallFootprint) {
    const std::string stored = lines(300);
    startRealtimeUpload(stored);
    struct Size {
        int rows, columns;
    };
    // Sizes far beyond any real window, and the degenerate ones.
    constexpr Size kSizes[] = {{25, 40000},    {5000, 5000}, {1, 1},      {0, 0},
                               {65535, 65535}, {1000, 1000}, {25, 40000}, {5000, 5000}};
    for (int round = 0; round < 20; ++round) {
        for (const Size size : kSizes) {
            s.resizeTerminalOnly(size.rows, size.columns);
            s.pump(std::chrono::milliseconds(10));
        }
    }
    s.resize(25, 80);
    ASSERT_TRUE(waitForUploaded(stored));
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue."));
    const std::optional<long> peakKiB = peakResidentKiB(s.pid());
    ASSERT_TRUE(peakKiB.has_value());
    std::printf("peak resident memory through the resizes: %ld KiB\n", *peakKiB);
    RecordProperty("peak_resident_kib", std::to_string(*peakKiB));
    if (kMemoryIsMeasurable) {
        EXPECT_LT(*peakKiB, kPeakMemoryLimitKiB);
    }
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_TRUE(terminalRestored(s));
}

TEST_F(TerminalHold, ShouldStopOnlyForTheSignalAndRestoreEachTimeDuringAnUpload) {
    const std::string stored = lines(700);
    startRealtimeUpload(stored);
    int restored = 0;
    for (int i = 0; i < kRepeats; ++i) {
        // Ctrl+Z typed is a key of the program's, never a stop.
        s.type("\x1a");
        restored += stopAndContinue(s) ? 1 : 0;
        ASSERT_FALSE(HasFatalFailure()) << "round " << i;
    }
    std::printf("terminal restored while stopped during the upload: %d of %d\n", restored,
                kRepeats);
    EXPECT_EQ(restored, kRepeats);
    std::printf("bytes of the upload in its file after the stops: %zu of %zu\n",
                readFile("UP.DAT").size(), stored.size() + 1);
    ASSERT_TRUE(waitForUploaded(stored));
    // Each stop left the alternate screen once; a Ctrl+Z that stopped the program would add one.
    std::size_t leaves = 0;
    for (std::size_t at = s.output().find(kLeaveAlternateScreen); at != std::string::npos;
         at = s.output().find(kLeaveAlternateScreen, at + 1))
        ++leaves;
    EXPECT_EQ(leaves, static_cast<std::size_t>(kRepeats));
    s.kill(SIGTERM);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_TRUE(terminalRestored(s));
}

TEST_F(TerminalHold, ShouldTakeTheTerminalAgainAfterAStopItDidNotMake) {
    startProgram();
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.kill(SIGSTOP);
    ASSERT_TRUE(s.waitFor([](const VtermSession& v) { return processStopped(v.pid()); },
                          kDefaultTimeout, "the program to stop"));
    // A shell puts its own modes back while the job is stopped; in them a key without Enter
    // would never reach the program.
    s.setModes(s.initialModes());
    s.kill(SIGCONT);
    s.type("1");
    ASSERT_TRUE(s.waitForText(8, "Communication Parameters", 25));
    s.press(Key::F10);
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program", 25));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_TRUE(terminalRestored(s));
}

enum class AtQuit { CtrlZTyped, StopSignal, CtrlCTyped, CtrlBackslashTyped };

class QuitUnderSignals : public ProgramCase, public ::testing::WithParamInterface<AtQuit> {};

TEST_P(QuitUnderSignals, ShouldAlwaysLeaveTheTerminalRestored) {
    int restored = 0;
    for (int i = 0; i < kRepeats; ++i) {
        VtermSession t;
        t.start(programOptions());
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        // A signal key reaches the program together with the quit, as a fast typist sends them.
        // Typed a moment later, after the program has given the user's modes back, the kernel
        // acts on it itself and throws away output this emulator has not read yet; a terminal
        // that reads as it comes loses nothing then, but no program can tell it apart here.
        switch (GetParam()) {
        case AtQuit::CtrlZTyped:
            t.type("5\x1a");
            break;
        case AtQuit::StopSignal:
            t.type("5");
            t.kill(SIGTSTP);
            break;
        case AtQuit::CtrlCTyped:
            t.type("5\x03");
            break;
        case AtQuit::CtrlBackslashTyped:
            t.type("5\x1c");
            break;
        }
        // A stop may come before the program quits or while it gives the terminal back.
        for (;;) {
            ASSERT_TRUE(t.waitFor(
                [](const VtermSession& v) { return v.exited() || processStopped(v.pid()); },
                kDefaultTimeout, "the program to end or stop"))
                << "round " << i;
            if (t.exited())
                break;
            ASSERT_TRUE(t.waitFor([](const VtermSession& v) { return !v.altScreen(); }));
            EXPECT_TRUE(terminalRestored(t)) << "stopped in round " << i;
            t.kill(SIGCONT);
            t.pump(std::chrono::milliseconds(1));
        }
        const auto result = terminalRestored(t);
        EXPECT_TRUE(result) << "round " << i;
        restored += result ? 1 : 0;
    }
    std::printf("terminal restored at quit: %d of %d\n", restored, kRepeats);
}

std::string quitCaseName(const ::testing::TestParamInfo<AtQuit>& info) {
    constexpr std::array<const char*, 4> kNames = {"CtrlZ", "SIGTSTP", "CtrlC", "CtrlBackslash"};
    return kNames[static_cast<std::size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitUnderSignals,
                         ::testing::Values(AtQuit::CtrlZTyped, AtQuit::StopSignal,
                                           AtQuit::CtrlCTyped, AtQuit::CtrlBackslashTyped),
                         quitCaseName);

TEST_F(TerminalHold, ShouldTakeBytesThatAreNotUtf8AsKeysOfTheirOwn) {
    struct Case {
        const char* name;
        std::string_view typed;
        std::string_view field; // code page 437 bytes
    };
    constexpr Case kCases[] = {
        {"a byte that can never start a character",
         "a\xff"
         "bc",
         "a\xff"
         "bc"},
        {"a lead byte without its continuation", "\xc3(x", "\xc3(x"},
        {"a character cut short", "\xe2\x82x", "\xe2\x82x"},
        {"continuation bytes alone", "\x80\xbf", "\x80\xbf"},
        {"a lead byte beyond Unicode", "\xf5z", "\xf5z"},
        {"a whole character among them", "\xff\xc3\xa9\xff", "\xff\x82\xff"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        VtermSession t;
        writeFile("VOKITRA.DAT", kSaveToFile);
        t.start(programOptions({}, {com1()}));
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        t.type("2");
        ASSERT_TRUE(t.waitForText(8, "Name Of The Saving File:", 28));
        t.type(c.typed);
        // The field holds eight characters.
        std::string expected{c.field};
        expected.resize(8, ' ');
        EXPECT_TRUE(t.waitFor([&](const VtermSession& v) { return v.text(10, 34, 8) == expected; },
                              kDefaultTimeout, "the typed name in the field"));
    }
}

TEST_F(TerminalHold, ShouldLeaveTheSetupScreenWithF10WhateverTheTerminalType) {
    for (const char* term : {"vt100", "ansi"}) {
        SCOPED_TRACE(term);
        VtermSession t;
        t.start(programOptions({}, {}, term));
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        t.type("1");
        ASSERT_TRUE(t.waitForText(8, "Communication Parameters", 25));
        t.type("\x1b[21~");
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program", 25));
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitStatus(), 0);
    }
}

TEST_F(TerminalHold, ShouldBeepAndStayForAltAndADigitAtTheMenu) {
    startProgram();
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    const int bells = s.bellCount();
    s.type("\x1b"
           "1");
    ASSERT_TRUE(s.waitFor([&](const VtermSession& t) { return t.bellCount() > bells; },
                          kDefaultTimeout, "a bell"));
    // Still at the menu: Esc, which quits from there, is what ends it.
    EXPECT_TRUE(s.rowMatches({8, "Vokitra Interface Program", 25}));
    EXPECT_FALSE(s.exited());
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST_F(TerminalHold, ShouldHandleOnlyTheSignalsItHandlesItself) {
    startProgram();
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    std::uint64_t expected = 0;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGCONT, SIGWINCH, SIGSEGV,
                       SIGABRT, SIGBUS, SIGFPE, SIGILL})
        expected |= std::uint64_t{1} << (signal - 1);
    const auto caught = caughtSignals(s.pid());
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(*caught, expected) << std::hex << "extra " << (*caught & ~expected) << ", missing "
                                 << (expected & ~*caught);
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
}

TEST_F(TerminalHold, ShouldDropKeysWithABellWhileTheTerminalIsTooSmall) {
    const std::string stored = lines(3);
    writeFile("collector.mem", stored);
    auto options = programOptions({}, {com1()});
    options.rows = 20;
    options.columns = 60;
    s.start(options);
    // The notice names the size the screen needs.
    ASSERT_TRUE(waitForScreenText("80"));
    int bells = s.bellCount();
    for (std::string_view key : {"4", "y"}) {
        s.type(key);
        ASSERT_TRUE(s.waitFor([&](const VtermSession& t) { return t.bellCount() > bells; },
                              kDefaultTimeout, "a bell for the dropped key"));
        bells = s.bellCount();
    }
    s.resize(25, 80);
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(readFile("collector.mem"), stored);
    EXPECT_EQ(loggedBytes(readCollectorLog(logPath()), "rx").find("CLEAR"), std::string::npos);
}

} // namespace
} // namespace e2e
