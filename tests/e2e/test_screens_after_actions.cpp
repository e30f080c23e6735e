// Every menu action of the real program on a paced line, and after each the whole screen (every
// cell's character and colours, the cursor, the modes) as the program means it: in libvterm and
// in tmux, under xterm-256color and linux.
//
// Each case runs twice side by side: as a user sees it, and again with the terminal resized
// away and back at every screen that waits for a key, which makes the program draw that screen
// whole from a known state. Whatever terminal state an earlier screen left set (a scroll region,
// the pen, a wrap) shows as a difference between the two. A screen the program draws afresh
// (the main menu, the setup screen) must also equal the same screen of a fresh start, and the
// terminal given back at the end the one a fresh start gives back; marks placed by hand on
// every screen keep the comparisons from passing on screens that are wrong alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "e2e/process_status.h"
#include "e2e/program_terminal.h"
#include "e2e/screen_shot.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kSettings = "COM1 9600 E72YESNO LF \r\n";
// The size the terminal is resized to and back from for the program's own repaint; the screen
// then stands one row down and one column right.
constexpr int kAwayRows = 27;
constexpr int kAwayColumns = 82;
// A very large terminal, the screen centred in it.
constexpr int kBigRows = 100;
constexpr int kBigColumns = 250;

// Text expected at a place: row 0 is any row, column 0 any column; no text is no mark.
struct Mark {
    int row = 0;
    int column = 0;
    std::string_view text{};
};
using Marks = std::array<Mark, 4>;

// Keys are typed as written, except <Name>: a key (Esc, Enter, F10, Down, PgUp), a signal
// (Stop: SIGTSTP, and the wait for the program to stop; Cont: SIGCONT; Freeze: SIGSTOP and
// SIGCONT, a stop the program does not see coming; Crash: SIGABRT), or a resize (Big, and Back
// to 80 x 25).
struct Step {
    std::string_view keys;
    Marks marks{};
    // Keys that show the same screen from a fresh start, for screens the program draws afresh.
    std::optional<std::string_view> afresh{};
    // The program waits for a key (or has given the terminal back): the screen is compared.
    bool settled = true;
    // The program's status once the step has ended it.
    std::optional<int> exitStatus{};
    // What it says on standard error once it has given the terminal back: one line.
    std::string_view told{};
};

// The menu whatever the settings.
constexpr Marks kMenuBox = {{{7, 20, "╔"}, {8, 25, "Vokitra Interface Program"}, {15, 56, "╝"}}};
constexpr Marks kMenu = {{{7, 20, "╔"},
                          {8, 25, "Vokitra Interface Program"},
                          {15, 56, "╝"},
                          {25, 1, "COMMUNICATION PARAMETERS = COM1: 9600,E,7,2"}}};
constexpr Marks kSetup = {{{7, 20, "╔"},
                           {8, 25, "Communication Parameters"},
                           {18, 53, "╝"},
                           {25, 59, "<F2> to Load Defaults"}}};
constexpr Marks kAutomaticEnd = {{{1, 33, "Uploading Data"},
                                  {15, 1, "REC029-abcdefghij"},
                                  {17, 1, "End of transmission, Hit any key to continue."}}};
constexpr Marks kInteractiveEnd = {{{1, 33, "Uploading Data"},
                                    {16, 1, "REC029-abcdefghij"},
                                    {17, 2, "End of transmission, Hit any key to continue."},
                                    {21, 2, "Command Keys:"}}};
constexpr Marks kInterrupted = {{{4, 16, "╔"},
                                 {5, 18, "Program interrupted. Press any key to go to the"},
                                 {6, 18, "main menu."},
                                 {7, 66, "╝"}}};
constexpr Marks kDisconnected = {{{4, 15, "╔"},
                                  {5, 17, "Vokitra got disconnected; check your connection."},
                                  {6, 17, "Press any key to go to the main menu."},
                                  {7, 67, "╝"}}};
constexpr Marks kNotDetected = {{{4, 15, "╔"},
                                 {5, 17, "Vokitra not detected"},
                                 {7, 17, "period of time); check your connection."},
                                 {9, 67, "╝"}}};
constexpr Marks kWarning = {{{6, 16, "╔"},
                             {7, 18, "Warning!!!  Vokitra's memory will be completely"},
                             {9, 18, "memory clear."},
                             {10, 66, "╝"}}};
constexpr Marks kCleared = {{{1, 27, "Clearing Vokitra's Memory"},
                             {2, 1, "════════════════════"},
                             {4, 1, "Memory Cleared.  Hit any key to continue."}}};
// The shell's lines after the program, wherever the terminal it gave back puts them.
constexpr Marks kShellAfter = {{{0, 1, "after the program 20"}, {0, 1, "xxxxxxxxxxxxxxxxxxxx"}}};

constexpr Step kFirstMenu{.keys = "", .marks = kMenu};
constexpr Step kMenuAgain{.keys = " ", .marks = kMenu, .afresh = ""};
constexpr Step kQuit{.keys = "<Esc>", .marks = kShellAfter, .afresh = "<Esc>", .exitStatus = 0};
// After a box that said the collector was not detected: its reason, once the terminal is back,
// which a fresh start has no reason to say.
constexpr std::string_view kNotDetectedTold =
    "vokitra: COM1: no collector answered (no DSR within 4 s)";
constexpr Step kQuitAfterNotDetected{
    .keys = "<Esc>",
    .marks = {{kShellAfter[0], kShellAfter[1], {0, 1, kNotDetectedTold}}},
    .exitStatus = 0,
    .told = kNotDetectedTold};

constexpr Step kSetupUnchanged[] = {
    {.keys = "1", .marks = kSetup, .afresh = "1"},
    {.keys = "<F10>", .marks = kMenu, .afresh = ""},
    kQuit,
};
constexpr Step kSetupChanged[] = {
    {.keys = "1", .marks = kSetup, .afresh = "1"},
    {.keys = "<Down><Enter>",
     .marks = {{{8, 25, "Communication Parameters"}, {11, 54, "╔═════╗"}, {18, 54, "╚═════╝"}}}},
    {.keys = "<PgUp><Enter>",
     .marks = {{{8, 25, "Communication Parameters"}, {11, 47, "300  "}, {18, 20, "╚═══"}}}},
    {.keys = "<F10>",
     .marks = {{{7, 20, "╔"},
                {8, 25, "Vokitra Interface Program"},
                {15, 56, "╝"},
                {25, 1, "COMMUNICATION PARAMETERS = COM1: 300,E,7,2"}}},
     .afresh = ""},
    kQuit,
};
constexpr Step kAutomaticComplete[] = {
    {.keys = "2", .marks = kAutomaticEnd},
    kMenuAgain,
    {.keys = "1", .marks = kSetup, .afresh = "1"},
    {.keys = "<F10>", .marks = kMenu, .afresh = ""},
    kQuit,
};
constexpr Step kAutomaticLostDsr[] = {
    {.keys = "2", .marks = kDisconnected},
    kMenuAgain,
    kQuit,
};
constexpr Step kAutomaticEsc[] = {
    {.keys = "2", .marks = {{{0, 1, "REC025-"}}}, .settled = false},
    {.keys = "<Esc>", .marks = kInterrupted},
    kMenuAgain,
    kQuit,
};
constexpr Step kAutomaticNotDetected[] = {
    {.keys = "2", .marks = kNotDetected},
    kMenuAgain,
    kQuitAfterNotDetected,
};
constexpr Step kInteractiveComplete[] = {
    {.keys = "3AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", .marks = kInteractiveEnd},
    kMenuAgain,
    kQuit,
};
constexpr Step kInteractiveLostDsr[] = {
    {.keys = "3AAAAAAAAAAAAAAAAAAAA", .marks = kDisconnected},
    kMenuAgain,
    kQuit,
};
constexpr Step kInteractiveEsc[] = {
    {.keys = "3AAAAAAAAAAAAAAAAAAAA", .marks = {{{0, 1, "REC020-abcdefghij"}}}, .settled = false},
    {.keys = "<Esc>", .marks = kInterrupted},
    kMenuAgain,
    kQuit,
};
constexpr Step kInteractiveNotDetected[] = {
    {.keys = "3", .marks = kNotDetected},
    kMenuAgain,
    kQuitAfterNotDetected,
};
constexpr Step kClearYes[] = {
    {.keys = "4", .marks = kWarning},
    {.keys = "y", .marks = kCleared},
    kMenuAgain,
    kQuit,
};
constexpr Step kClearNo[] = {
    {.keys = "4", .marks = kWarning},
    {.keys = "n", .marks = kMenu, .afresh = ""},
    kQuit,
};
constexpr Step kClearEscAtWarning[] = {
    {.keys = "4", .marks = kWarning},
    {.keys = "<Esc>", .marks = kMenu, .afresh = ""},
    kQuit,
};
constexpr Step kClearLostDsr[] = {
    {.keys = "4", .marks = kWarning},
    {.keys = "y", .marks = kDisconnected},
    kMenuAgain,
    kQuit,
};
constexpr Step kClearEsc[] = {
    {.keys = "4", .marks = kWarning},
    {.keys = "y", .marks = {{{1, 27, "Clearing Vokitra's Memory"}}}, .settled = false},
    {.keys = "<Esc>", .marks = kInterrupted},
    kMenuAgain,
    kQuit,
};
constexpr Step kClearNotDetected[] = {
    {.keys = "4", .marks = kNotDetected},
    kMenuAgain,
    kQuitAfterNotDetected,
};
constexpr Step kResizedDuringUpload[] = {
    {.keys = "2", .marks = {{{0, 1, "REC005-abcdefghij"}}}, .settled = false},
    // Centred: the screen's row 1 is the terminal's row 38, its column 1 the column 86.
    {.keys = "<Big>", .marks = {{{38, 118, "Uploading Data"}}}, .settled = false},
    {.keys = "<Back>", .marks = {{{1, 33, "Uploading Data"}}}, .settled = false},
    {.keys = "",
     .marks = {{{1, 33, "Uploading Data"},
                {15, 1, "REC059-abcdefghij"},
                {17, 1, "End of transmission, Hit any key to continue."}}}},
    kMenuAgain,
    kQuit,
};
// A stop in the middle of an interactive upload, at a record whose answer it waits for, after
// the echo has scrolled.
constexpr Step kStoppedDuringUpload[] = {
    {.keys = "3AAAAAAAAAAAAAAAAAAAA",
     .marks = {{{1, 33, "Uploading Data"},
                {17, 1, "REC020-abcdefghij"},
                {21, 2, "Command Keys:"}}}},
    {.keys = "<Stop>"},
    {.keys = "<Cont>",
     .marks = {{{1, 33, "Uploading Data"},
                {17, 1, "REC020-abcdefghij"},
                {21, 2, "Command Keys:"}}}},
    {.keys = "AAAAAAAAAA", .marks = kInteractiveEnd},
    kMenuAgain,
    kQuit,
};
constexpr Step kContinuedWithoutStop[] = {
    {.keys = "<Freeze>", .marks = kMenu, .afresh = ""},
    kQuit,
};
constexpr Step kCrashAfterUpload[] = {
    {.keys = "2", .marks = kAutomaticEnd},
    kMenuAgain,
    {.keys = "<Crash>", .marks = kShellAfter, .afresh = "<Crash>", .exitStatus = 128 + SIGABRT},
};

struct Case {
    std::string_view name;
    // The simulated collector's options; every line is paced.
    std::string_view device;
    int records;
    std::span<const Step> steps;
};

constexpr Case kCases[] = {
    {"SetupUnchanged", "realtime=1", 30, kSetupUnchanged},
    {"SetupChanged", "realtime=1", 30, kSetupChanged},
    {"AutomaticComplete", "realtime=1", 30, kAutomaticComplete},
    // Records are 18 bytes long. DSR drops five bytes into the 26th record.
    {"AutomaticLostDsr", "realtime=1&drop-dsr-after=455", 30, kAutomaticLostDsr},
    // Silent seven bytes into the 26th record.
    {"AutomaticEsc", "realtime=1&stall-after=457", 30, kAutomaticEsc},
    {"AutomaticNotDetected", "realtime=1&dsr=off", 30, kAutomaticNotDetected},
    {"InteractiveComplete", "realtime=1", 30, kInteractiveComplete},
    // DSR drops three bytes into the 21st record, the first left unanswered.
    {"InteractiveLostDsr", "realtime=1&drop-dsr-after=363", 30, kInteractiveLostDsr},
    {"InteractiveEsc", "realtime=1", 30, kInteractiveEsc},
    {"InteractiveNotDetected", "realtime=1&dsr=off", 30, kInteractiveNotDetected},
    {"ClearYes", "realtime=1", 30, kClearYes},
    {"ClearNo", "realtime=1", 30, kClearNo},
    {"ClearEscAtWarning", "realtime=1", 30, kClearEscAtWarning},
    // DSR drops three bytes into the reply.
    {"ClearLostDsr", "realtime=1&drop-dsr-after=3", 30, kClearLostDsr},
    // No reply at all.
    {"ClearEsc", "realtime=1&stall-after=0", 30, kClearEsc},
    {"ClearNotDetected", "realtime=1&dsr=off", 30, kClearNotDetected},
    {"ResizedDuringUpload", "realtime=1", 60, kResizedDuringUpload},
    {"StoppedDuringUpload", "realtime=1", 30, kStoppedDuringUpload},
    {"ContinuedWithoutStop", "realtime=1", 30, kContinuedWithoutStop},
    {"CrashAfterUpload", "realtime=1", 30, kCrashAfterUpload},
};

constexpr const char* kTerms[] = {"xterm-256color", "linux"};

// For the test's listing and its failures.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::string records(int count) {
    std::string bytes;
    char record[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(record, sizeof record, "REC%03d-abcdefghij\n", i);
        bytes += record;
    }
    return bytes;
}

bool placed(const ScreenShot& shot, const Marks& marks, int down = 0, int right = 0) {
    for (const Mark& m : marks)
        if (!m.text.empty() && !shot.shows(m.row == 0 ? 0 : m.row + down,
                                           m.column == 0 ? 0 : m.column + right, m.text))
            return false;
    return true;
}

// Every text shows somewhere: the step's screen has come, drawn right or not.
bool reached(const ScreenShot& shot, const Marks& marks) {
    for (const Mark& m : marks)
        if (!m.text.empty() && !shot.shows(0, 0, m.text))
            return false;
    return true;
}

// What a terminal the program gave back must be, whatever came before: the user's modes, the
// cursor shown, and on a terminal with an alternate screen the user's own screen with the shell's
// lines where the shell left them.
std::string givenBackProblems(const ScreenShot& shot, bool alternateScreen,
                              std::optional<int> exitStatus, std::string_view told) {
    std::string out;
    const TerminalModes& m = shot.modes;
    if (m.alternateScreen)
        out += "the alternate screen is still on\n";
    if (m.applicationCursorKeys)
        out += "the cursor keys are still in application mode\n";
    if (m.applicationKeypad.value_or(false))
        out += "the keypad is still in application mode\n";
    if (m.regionTop.value_or(1) != 1 || m.regionBottom.value_or(shot.rows) != shot.rows)
        out += "a scroll region is still set\n";
    if (!m.autoWrap.value_or(true))
        out += "lines no longer wrap\n";
    if (!shot.cursorVisible)
        out += "the cursor is hidden\n";
    if (!alternateScreen) {
        // What the shell writes next goes on a fresh line below the program's last screen, which
        // scrolls up; the region's reset alone would have homed the cursor, and the shell's lines
        // would start over the program's top row.
        if (!exitStatus && (shot.cursorRow != shot.rows || shot.cursorColumn != 1))
            out += "the cursor is not on a fresh line below the program's screen\n";
        if (exitStatus.value_or(0) > 128 && shot.shows(1, 1, "after the program 01"))
            out += "the shell's lines start over the program's top row\n";
        return out;
    }
    std::vector<std::string> above = {"before the program 1", "before the program 2",
                                      "before the program 3"};
    if (!told.empty())
        above.emplace_back(told);
    if (exitStatus.value_or(0) > 128)
        above.emplace_back(); // the shell's report of the signal, in its own words
    if (!exitStatus) {
        // Stopped: the shell's next line comes where its last one ended.
        for (int r = 1; r <= 3; ++r)
            if (!shot.shows(r, 1, above[static_cast<std::size_t>(r - 1)]))
                out += "row " + std::to_string(r) + " does not show the shell's line\n";
        if (shot.cursorRow != 4 || shot.cursorColumn != 1)
            out += "the cursor is not where the shell left it\n";
        return out;
    }
    // Ended: the shell's 22 rows after the program fill the screen from row 4, below the last
    // three of its lines before them.
    for (int r = 1; r <= 3; ++r) {
        const std::string& line = above[above.size() - 4 + static_cast<std::size_t>(r)];
        if (!line.empty() && !shot.shows(r, 1, line))
            out += "row " + std::to_string(r) + " does not show the shell's line\n";
    }
    if (!shot.shows(4, 1, "after the program 01") || !shot.shows(23, 1, "after the program 20") ||
        !shot.shows(25, 1, std::string(20, 'x') + std::string(60, ' ')) || shot.cursorRow != 25 ||
        shot.cursorColumn != 21)
        out += "the shell's lines after the program are not where it left its cursor\n";
    return out;
}

class ScreensAfterActions
    : public ::testing::TestWithParam<std::tuple<Case, const char*, Emulator>> {
protected:
    void SetUp() override {
        std::string templ =
            (std::filesystem::temp_directory_path() / "vokitra-screens-XXXXXX").string();
        root_ = mkdtemp(templ.data());
    }
    void TearDown() override {
        // The terminals go first, their servers and programs with them.
        user_.reset();
        whole_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const Case& theCase() const { return std::get<0>(GetParam()); }
    std::string term() const { return std::get<1>(GetParam()); }
    Emulator emulator() const { return std::get<2>(GetParam()); }
    bool hasAlternateScreen() const { return term() != "linux"; }

    // The modes the program holds while it runs: the alternate screen, and the keypad's and the
    // cursor keys' application modes that the xterm entry's keypad transmit sets (the linux
    // entry has none).
    std::string heldModeProblems(const ScreenShot& shot) const {
        const bool xterm = term() == "xterm-256color";
        const TerminalModes& m = shot.modes;
        std::string out;
        if (m.alternateScreen != hasAlternateScreen())
            out += "the alternate screen is not as the program set it\n";
        if (m.applicationCursorKeys != xterm || m.applicationKeypad.value_or(xterm) != xterm)
            out += "the keys are not in the modes the program set\n";
        return out;
    }

    // A program in a directory of its own, with the case's settings and collector.
    std::unique_ptr<ProgramTerminal> startIn(const std::string& name) {
        const std::filesystem::path dir = root_ / name;
        std::filesystem::create_directory(dir);
        std::ofstream(dir / "VOKITRA.DAT", std::ios::binary) << kSettings;
        std::ofstream(dir / "collector.mem", std::ios::binary) << records(theCase().records);
        return startWith(dir);
    }

    // A fresh start of the program in dir, with the settings and collector that are there now.
    std::unique_ptr<ProgramTerminal> startWith(const std::filesystem::path& dir) {
        const std::string device =
            "sim:" + (dir / "collector.mem").string() + "?" + std::string(theCase().device);
        return openProgramTerminal(
            emulator(), Launch{.term = term(),
                               .directory = dir,
                               .env = {{"VOKITRA_COM1", device}},
                               .statusFile = root_ / ("status-" + std::to_string(++started_))});
    }

    ::testing::AssertionResult waitForMarks(ProgramTerminal& t, const Marks& marks, bool placedOnly,
                                            std::string_view what, int down = 0, int right = 0) {
        return waitUntil(
            t,
            [&](const ScreenShot& shot) -> std::string {
                std::string missing;
                for (const Mark& m : marks) {
                    const Marks one{{m}};
                    if (!(placedOnly ? placed(shot, one, down, right) : reached(shot, one)))
                        missing += "\"" + std::string(m.text) + "\"" +
                                   (placedOnly ? " at row " + std::to_string(m.row + down) +
                                                     ", column " + std::to_string(m.column + right)
                                               : std::string(" anywhere")) +
                                   "\n";
                }
                return missing;
            },
            what);
    }

    // Types or sends what a step's keys say; false when the program did not do as asked.
    ::testing::AssertionResult perform(ProgramTerminal& t, std::string_view keys) {
        struct Named {
            std::string_view name;
            Key key;
        };
        constexpr Named kNamed[] = {{"Esc", Key::Esc}, {"Enter", Key::Enter},
                                    {"F10", Key::F10}, {"Down", Key::Down},
                                    {"Up", Key::Up},   {"PgUp", Key::PageUp}};
        while (!keys.empty()) {
            if (keys.front() != '<') {
                const std::size_t plain = std::min(keys.find('<'), keys.size());
                t.type(keys.substr(0, plain));
                keys.remove_prefix(plain);
                continue;
            }
            const std::size_t end = keys.find('>');
            const std::string_view name = keys.substr(1, end - 1);
            keys.remove_prefix(end + 1);
            bool known = false;
            for (const Named& n : kNamed) {
                if (n.name == name) {
                    if (n.key == Key::Esc && !keys.empty())
                        return ::testing::AssertionFailure() << "a key follows Esc in a step";
                    t.press(n.key);
                    known = true;
                }
            }
            if (known)
                continue;
            if (name == "Big" || name == "Back") {
                t.resize(name == "Big" ? kBigRows : 25, name == "Big" ? kBigColumns : 80);
                continue;
            }
            const auto pid = t.programPid();
            if (!pid)
                return ::testing::AssertionFailure() << "no program to send " << name << " to";
            const auto stopped = [&](bool wanted) {
                const auto deadline = Clock::now() + kDefaultTimeout;
                while (processStopped(*pid) != wanted && Clock::now() < deadline)
                    t.pump(milliseconds{5});
                return processStopped(*pid) == wanted;
            };
            if (name == "Stop") {
                t.signal(SIGTSTP);
                if (!stopped(true))
                    return ::testing::AssertionFailure() << "the program did not stop";
            } else if (name == "Cont") {
                t.signal(SIGCONT);
                if (!stopped(false))
                    return ::testing::AssertionFailure() << "the program did not go on";
            } else if (name == "Freeze") {
                t.signal(SIGSTOP);
                if (!stopped(true))
                    return ::testing::AssertionFailure() << "the program did not stop";
                t.signal(SIGCONT);
                if (!stopped(false))
                    return ::testing::AssertionFailure() << "the program did not go on";
            } else if (name == "Crash") {
                t.signal(SIGABRT);
            } else {
                return ::testing::AssertionFailure() << "no key or signal is called " << name;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The step on the user's terminal and on the one drawn whole at every settled screen.
    void runStep(ProgramTerminal& user, ProgramTerminal& whole, const Step& step, int number) {
        SCOPED_TRACE("step " + std::to_string(number) + ", keys \"" + std::string(step.keys) +
                     "\"");
        ASSERT_TRUE(perform(user, step.keys));
        ASSERT_TRUE(perform(whole, step.keys));
        ASSERT_TRUE(waitForMarks(user, step.marks, false, "the step's screen"));
        ASSERT_TRUE(waitForMarks(whole, step.marks, false, "the step's screen"));
        if (!step.settled)
            return;
        // A stopped or ended program has given the terminal back: there is nothing to repaint.
        const bool givenBack = step.exitStatus.has_value() || step.keys.ends_with("<Stop>");
        if (givenBack) {
            for (ProgramTerminal* t : {&user, &whole})
                ASSERT_TRUE(waitUntil(
                    *t,
                    [&](const ScreenShot& shot) {
                        return givenBackProblems(shot, hasAlternateScreen(), step.exitStatus,
                                                 step.told);
                    },
                    "the terminal given back"));
        } else {
            // The program's own repaint, proved by the marks one row down and one column right,
            // then back where they belong.
            ASSERT_TRUE(std::any_of(step.marks.begin(), step.marks.end(), [](const Mark& m) {
                return m.row != 0 && m.column != 0 && !m.text.empty();
            })) << "a settled screen needs a mark in place to tell its repaint";
            whole.resize(kAwayRows, kAwayColumns);
            ASSERT_TRUE(waitForMarks(whole, step.marks, true, "the repaint away", 1, 1));
            whole.resize(25, 80);
            ASSERT_TRUE(waitForMarks(whole, step.marks, true, "the repaint back"));
        }
        EXPECT_TRUE(waitForSame(user, whole, givenBack, "the screen drawn whole"));
        EXPECT_TRUE(waitForMarks(user, step.marks, true, "the marks in place"));
        if (!givenBack) {
            EXPECT_EQ(heldModeProblems(user.shot()), "");
        }
        if (step.exitStatus) {
            EXPECT_EQ(user.exitStatus(), step.exitStatus);
        }
        if (step.afresh) {
            // In the user's directory: the settings as the steps left them.
            const auto fresh = startWith(root_ / "user");
            ASSERT_TRUE(waitForMarks(*fresh, kMenuBox, true, "a fresh start's menu"));
            ASSERT_TRUE(perform(*fresh, *step.afresh));
            ASSERT_TRUE(waitForMarks(*fresh, step.marks, false, "a fresh start's screen"));
            EXPECT_TRUE(waitForSame(user, *fresh, givenBack, "the same screen of a fresh start"));
        }
    }

    std::filesystem::path root_;
    int started_ = 0;
    std::unique_ptr<ProgramTerminal> user_;
    std::unique_ptr<ProgramTerminal> whole_;
};

TEST_P(ScreensAfterActions, ShouldShowEachScreenAsTheProgramDrawsItWhole) {
    user_ = startIn("user");
    whole_ = startIn("whole");
    runStep(*user_, *whole_, kFirstMenu, 0);
    ASSERT_FALSE(HasFatalFailure());
    int number = 0;
    for (const Step& step : theCase().steps) {
        runStep(*user_, *whole_, step, ++number);
        ASSERT_FALSE(HasFatalFailure());
    }
}

std::string caseName(const ::testing::TestParamInfo<ScreensAfterActions::ParamType>& info) {
    const auto& [c, term, emulator] = info.param;
    std::string name = std::string(c.name) + "_";
    for (const char* p = term; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name.push_back(*p);
    return name + (emulator == Emulator::Tmux ? "_tmux" : "_libvterm");
}

INSTANTIATE_TEST_SUITE_P(Actions, ScreensAfterActions,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(kTerms),
                                            ::testing::Values(Emulator::Libvterm, Emulator::Tmux)),
                         caseName);

} // namespace
} // namespace e2e
