// The terminal presenter on a real pseudo-terminal: how it leaves the terminal, and what it reads.
#include "platform/termination.h"
#include "terminal/tty_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::WaitRequest;
using terminal::openTtyTerminal;
using terminal::ScreenImage;
using terminal::Terminal;

// The sequences below are those of this type, so the runs that look for them must set TERM to it.
constexpr const char* kTerminalType = "xterm-256color";
// What that terminal type's entry sends to leave the alternate screen and show the cursor.
constexpr std::string_view kLeaveAlternateScreen = "\033[?1049l";
constexpr std::string_view kEnterAlternateScreen = "\033[?1049h";
constexpr std::string_view kShowCursor = "\033[?25h";
// The first frame shows this glyph (byte 1), so its arrival means the child is waiting.
constexpr std::string_view kFirstFrameGlyph = "\u263A";
// Limits a whole run with all its steps, not each step by itself.
constexpr auto kRunTimeout = std::chrono::seconds(20);

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own handler reports a fault and exits instead of dying of the signal.
constexpr bool kSanitizerReportsFaults = true;
#else
// Without the sanitizer a fault must end the child with exactly the expected signal.
constexpr bool kSanitizerReportsFaults = false;
#endif

// The action runs in the parent, with the child's process id and the master side of its terminal.
struct Step {
    std::string waitFor;
    std::function<void(pid_t child, int master)> action;
};

// The status is as waitpid gives it, to be taken apart with WIFEXITED and its relatives. The modes
// are those the terminal was left in once the child had ended.
struct ChildRun {
    std::string output;
    int status = 0;
    termios modesAfter{};
};

// Setting the size through the master side makes the kernel send SIGWINCH to the terminal's
// foreground process group when the size changes.
void setSize(int fd, int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(fd, TIOCSWINSZ, &size);
}

// A child process on a fresh 80 x 25 pseudo-terminal, as forkpty makes it.
pid_t forkOnTerminal(int& master) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // Returns twice: 0 in the child, whose standard streams and controlling terminal are the new
    // pseudo-terminal, and the child's id in the parent, or -1 on failure.
    return forkpty(&master, nullptr, nullptr, &size);
}

// Waits a little for the child's output and adds what came; false once the child has closed its
// side.
bool readMore(int master, std::string& output) {
    pollfd readable{.fd = master, .events = POLLIN, .revents = 0};
    // Silence for 100 ms and an interrupted poll both count as "still running", so the caller must
    // keep its own deadline or it could loop for ever.
    if (poll(&readable, 1, 100) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    // On Linux, reading the master fails with EIO once the other side has been closed everywhere,
    // so an error means the end just as zero bytes do.
    if (got <= 0) {
        return false;
    }
    output.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// Runs body in a child process on a fresh 80 x 25 pseudo-terminal. Each step waits until the
// output since the previous step contains its text, then acts.
ChildRun runOnTerminal(const char* terminalType, const std::function<int()>& body,
                       const std::vector<Step>& steps = {}) {
    int master = -1;
    const pid_t child = forkOnTerminal(master);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed";
        return {};
    }
    if (child == 0) {
        // A zero limit keeps the cases that die of a signal from leaving core files.
        const rlimit noCore{};
        setrlimit(RLIMIT_CORE, &noCore);
        if (terminalType == nullptr) {
            unsetenv("TERM");
        } else {
            setenv("TERM", terminalType, 1);
        }
        int code = 0;
        // An exception must not escape into the test framework's copy in the child. Its text goes
        // to the terminal, where the parent finds it in the output, and the exit status is 2.
        try {
            code = body();
        } catch (const std::exception& error) {
            std::printf("error: %s\n", error.what());
            code = 2;
        }
        // _exit skips the exit handlers and buffers inherited from the test program, so the
        // child's own output has to be flushed by hand first.
        std::fflush(stdout);
        _exit(code);
    }

    ChildRun run;
    std::size_t searchFrom = 0;
    std::size_t nextStep = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (std::chrono::steady_clock::now() < deadline && readMore(master, run.output)) {
        while (nextStep < steps.size() &&
               run.output.find(steps[nextStep].waitFor, searchFrom) != std::string::npos) {
            // The search restarts at the end of all that has arrived, not just after the match. If
            // one read brings the glyph twice, only one step fires, and the next waits for a fresh
            // glyph.
            searchFrom = run.output.size();
            steps[nextStep++].action(child, master);
        }
    }
    // A child that outlived the deadline is killed, since the waitpid below has no time limit of
    // its own.
    if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the child did not finish; steps done: " << nextStep;
        kill(child, SIGKILL);
    }
    waitpid(child, &run.status, 0);
    // The master is still open here, so it can report the terminal's modes although the child has
    // gone. Closing it first would lose them.
    tcgetattr(master, &run.modesAfter);
    close(master);
    return run;
}

Step typeKeys(std::string_view waitFor, std::string_view keys) {
    // The keys are copied into the action, because it runs later, when the viewed text may no
    // longer exist. A partial write fails the assertion.
    return Step{std::string{waitFor}, [keys = std::string{keys}](pid_t, int master) {
                    ASSERT_EQ(write(master, keys.data(), keys.size()),
                              static_cast<ssize_t>(keys.size()));
                }};
}

// Only the first cell is set, to the byte that shows as the awaited glyph.
ScreenImage firstFrame() {
    ScreenImage image;
    image.cells[0].ch = 1;
    image.version = 1;
    return image;
}

bool inRawMode() {
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    // Raw here means that line editing and echo are both off; the other modes are not looked at.
    return (modes.c_lflag & (ICANON | ECHO)) == 0;
}

// Reads keys until count have arrived, then reports them after the terminal is closed.
int collectKeys(int count) {
    std::string keys;
    {
        auto terminal = openTtyTerminal();
        const ScreenImage image = firstFrame();
        for (int got = 0; got < count;) {
            terminal->wait(image, WaitRequest{});
            for (std::string key = terminal->pollKey(); !key.empty();
                 key = terminal->pollKey(), ++got) {
                std::string codes;
                for (const char c : key) {
                    codes +=
                        (codes.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
                }
                keys += (keys.empty() ? "" : ";") + codes;
            }
        }
    }
    std::printf("keys:%s.\n", keys.c_str());
    return 0;
}

void expectTerminalRestored(const ChildRun& run, const std::string& name) {
    EXPECT_EQ(run.modesAfter.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
        << name;
    // Counts from the last time the alternate screen was entered. After a stop and continue it is
    // entered twice, and an earlier leave must not pass for the final one.
    const std::size_t entered = run.output.rfind(kEnterAlternateScreen);
    ASSERT_NE(entered, std::string::npos) << name;
    EXPECT_NE(run.output.find(kLeaveAlternateScreen, entered), std::string::npos) << name;
    EXPECT_NE(run.output.find(kShowCursor, entered), std::string::npos) << name;
}

// Opens the terminal, shows a frame, then leaves as leave does.
std::function<int()> openThen(std::function<void()> leave) {
    return [leave = std::move(leave)] {
        auto terminal = openTtyTerminal();
        if (!inRawMode()) {
            // A status none of the cases expects, so a terminal that did not go raw fails the
            // case.
            return 99;
        }
        // The cases built on this have no steps to type a key, so the wait is given a wake time
        // and ends by itself before leave runs.
        terminal->wait(firstFrame(), WaitRequest{.fd = -1, .wakeAtUs = 0});
        leave();
        return 0;
    };
}

// A fault the processor raises, unlike a signal sent by raise().
void readUnmappedMemory() {
    // The page is mapped but with no access allowed, so the load faults. The volatile pointer
    // keeps the compiler from dropping a read whose value is not used.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    [[maybe_unused]] volatile int value = *static_cast<volatile int*>(page);
}

int waitUntilTerminated() {
    // Installed before the terminal opens, so that a signal sent on the first frame already finds
    // the handlers in place.
    platform::installTerminationHandlers();
    auto terminal = openTtyTerminal();
    try {
        terminal->wait(firstFrame(), WaitRequest{});
    } catch (const platform::TerminationRequested& request) {
        // Closes the terminal before the status is returned. SIGTERM, which is 15, gives 115; the
        // offset keeps these statuses apart from the small ones used elsewhere.
        terminal.reset();
        return 100 + request.signal;
    }
    // Reached only if the wait ended for some other reason, and then the expected status does not
    // match.
    return 0;
}

TEST(TtyTerminal, ShouldRestoreTheTerminalOnEveryWayOut) {
    struct Case {
        const char* name;
        std::function<int()> body;
        std::vector<Step> steps;
        bool signalled;
        int statusValue; // exit status, or the signal that ended the child
    };
    // The glyph shows that the child has opened the terminal and drawn, so the signal does not
    // arrive while it is still starting.
    const auto sendOnFirstFrame = [](int signal) {
        return std::vector<Step>{Step{std::string{kFirstFrameGlyph},
                                      [signal](pid_t child, int) { kill(child, signal); }}};
    };
    // std::exit and std::abort do not unwind the stack, so the local terminal object is not
    // destroyed in those cases, nor in the faults. The terminal must be restored there without
    // help from its destructor.
    const Case kCases[] = {
        {"closed normally", openThen([] {}), {}, false, 0},
        {"exit while open", openThen([] { std::exit(3); }), {}, false, 3},
        {"abort", openThen([] { std::abort(); }), {}, true, SIGABRT},
        {"segmentation fault raised", openThen([] { std::raise(SIGSEGV); }), {}, true, SIGSEGV},
        {"segmentation fault", openThen(readUnmappedMemory), {}, true, SIGSEGV},
        {"floating point exception", openThen([] { std::raise(SIGFPE); }), {}, true, SIGFPE},
        {"SIGTERM during a wait", waitUntilTerminated, sendOnFirstFrame(SIGTERM), false,
         100 + SIGTERM},
        {"SIGHUP during a wait", waitUntilTerminated, sendOnFirstFrame(SIGHUP), false,
         100 + SIGHUP},
        {"SIGINT during a wait", waitUntilTerminated, sendOnFirstFrame(SIGINT), false,
         100 + SIGINT},
        {"SIGQUIT during a wait", waitUntilTerminated, sendOnFirstFrame(SIGQUIT), false,
         100 + SIGQUIT},
    };
    for (const Case& c : kCases) {
        const ChildRun run = runOnTerminal(kTerminalType, c.body, c.steps);
        // Under the sanitizer a fault only has to end in something other than a normal exit with
        // 0. An abort is left out of this, as it still ends the child by its signal.
        if (c.signalled && kSanitizerReportsFaults && c.statusValue != SIGABRT) {
            EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << c.name;
        } else if (c.signalled) {
            ASSERT_TRUE(WIFSIGNALED(run.status)) << c.name << ": status " << run.status;
            EXPECT_EQ(WTERMSIG(run.status), c.statusValue) << c.name;
        } else {
            ASSERT_TRUE(WIFEXITED(run.status)) << c.name << ": status " << run.status;
            EXPECT_EQ(WEXITSTATUS(run.status), c.statusValue) << c.name;
        }
        // Whatever ended the child, the modes and the screen must have been given back.
        expectTerminalRestored(run, c.name);
    }
}

// Waits on a readable pipe, closes it as a device's owner does (telling the terminal first), and
// waits on another pipe that gets the same number: the second wait must still wake for its byte
// (it has no time limit, so a miss never ends).
int waitOnDescriptorsOfOneNumber() {
    auto terminal = openTtyTerminal();
    int number = -1;
    // The first round fixes the number, and the next two use it again. The clock wait in the
    // second lets the third check a descriptor that was left out for a while.
    for (int round = 0; round < 3; ++round) {
        int ends[2];
        if (pipe(ends) != 0) {
            return 90;
        }
        // The kernel hands out the lowest free number, so the pipe usually gets the old one back.
        // If not, dup2 moves its read end there.
        if (number >= 0 && ends[0] != number) {
            if (dup2(ends[0], number) != number) {
                return 91;
            }
            close(ends[0]);
            ends[0] = number;
        }
        number = ends[0];
        // Written before the wait, so the descriptor is readable from the start and the wait has a
        // reason to end at once.
        if (write(ends[1], "x", 1) != 1) {
            return 92;
        }
        terminal->wait(firstFrame(), WaitRequest{.fd = ends[0], .wakeAtUs = -1});
        // A wait on the clock alone in between leaves the descriptor out.
        if (round == 1) {
            terminal->wait(firstFrame(), WaitRequest{.fd = -1, .wakeAtUs = 0});
        }
        // Must come before the close: afterwards the number may already stand for another pipe.
        terminal->forgetDevice();
        close(ends[0]);
        close(ends[1]);
    }
    return 0;
}

TEST(TtyTerminal, ShouldWakeForADescriptorWhoseNumberCameBackForAnotherDevice) {
    const ChildRun run = runOnTerminal(kTerminalType, waitOnDescriptorsOfOneNumber);
    // A missed wake leaves the child waiting until the deadline. It is then killed, so it did not
    // exit normally and this fails.
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// Bytes come on a pipe one wait after another, each changing the image, and then stop: the last
// change must still reach the screen while the wait goes on with no time limit.
int echoUntilTheDeviceFallsSilent() {
    auto terminal = openTtyTerminal();
    int ends[2];
    if (pipe(ends) != 0) {
        return 90;
    }
    ScreenImage image = firstFrame();
    for (int i = 0; i < 20; ++i) {
        if (write(ends[1], "x", 1) != 1) {
            return 91;
        }
        // The byte is already in the pipe, so this wait ends on the device and the image changes
        // right after it, twenty times in quick succession.
        terminal->wait(image, WaitRequest{.fd = ends[0], .wakeAtUs = -1});
        char byte = 0;
        if (read(ends[0], &byte, 1) != 1) {
            return 92;
        }
        image.cells[static_cast<std::size_t>(i + 1)].ch = 'a';
        // Raised with each change of the cells, so that every image passed to wait has its own
        // version.
        ++image.version;
    }
    image.cells[30].ch = 3; // the last change, shown as a heart
    ++image.version;
    // The pipe is empty now and gets no more bytes. The parent types its key only after seeing the
    // heart, so the loop can end only if the wait itself draws the last change.
    while (terminal->pollKey().empty()) {
        terminal->wait(image, WaitRequest{.fd = ends[0], .wakeAtUs = -1});
    }
    terminal->forgetDevice();
    close(ends[0]);
    close(ends[1]);
    return 0;
}

TEST(TtyTerminal, ShouldDrawTheLastChangeWhenADevicesWakesStop) {
    const ChildRun run =
        runOnTerminal(kTerminalType, echoUntilTheDeviceFallsSilent, {typeKeys("\u2665", "q")});
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(TtyTerminal, ShouldReadWhatTerminalsSendAsPcKeys) {
    struct Case {
        const char* name;
        // A view with its own length, since one of the inputs is a single zero byte that a plain C
        // string would lose.
        std::string_view typed;
        int count;
        const char* expected;
    };
    using namespace std::string_view_literals;
    // A special key is a 0 followed by its PC scan code, so Home is "0,71". A typed character is
    // one byte of the PC character set: the two UTF-8 bytes of e acute become 130. The byte 255,
    // which is not UTF-8, comes through unchanged.
    constexpr Case kCases[] = {
        {"Home as ESC [1~", "\033[1~", 1, "0,71"},
        {"Home as ESC O H", "\033OH", 1, "0,71"},
        {"End as ESC [4~", "\033[4~", 1, "0,79"},
        {"End as ESC [F", "\033[F", 1, "0,79"},
        {"F1 as ESC [11~", "\033[11~", 1, "0,59"},
        {"F5 as ESC [15~", "\033[15~", 1, "0,63"},
        {"F10", "\033[21~", 1, "0,68"},
        {"Backspace", "\177", 1, "8"},
        {"Enter", "\r", 1, "13"},
        {"Ctrl+Space", "\0"sv, 1, "0,3"},
        {"a typed e acute", "\303\251", 1, "130"},
        {"Esc and a letter in one burst: Alt and the letter", "\033x", 1, "0,45"},
        {"two arrows in one burst", "\033[A\033[B", 2, "0,72;0,80"},
        {"a byte that is not UTF-8 between letters", "a\377b", 3, "97;255;98"},
        {"Ctrl+Z, Ctrl+C and Ctrl+\\ as keys", "\032\003\034", 3, "26;3;28"},
        {"a lone Esc", "\033", 1, "27"},
    };
    for (const Case& c : kCases) {
        const ChildRun run = runOnTerminal(kTerminalType, [&] { return collectKeys(c.count); },
                                           {typeKeys(kFirstFrameGlyph, c.typed)});
        // On failure the text after the last leave sequence is printed. If there was none, npos +
        // 1 wraps to 0 and the whole output is shown.
        EXPECT_NE(run.output.find("keys:" + std::string{c.expected} + "."), std::string::npos)
            << c.name << "\n"
            << run.output.substr(run.output.rfind(kLeaveAlternateScreen) + 1);
    }
}

TEST(TtyTerminal, ShouldShowANoticeWhileTooSmallAndRepaintWhenResized) {
    // At 70 x 20 the notice must appear, and its text triggers the growth to 100 x 30. The key is
    // typed only after the glyph has come a second time, which proves a repaint. The code 113 is
    // the letter q.
    const ChildRun run = runOnTerminal(
        kTerminalType, [] { return collectKeys(1); },
        {
            Step{std::string{kFirstFrameGlyph}, [](pid_t, int master) { setSize(master, 20, 70); }},
            Step{"enlarge", [](pid_t, int master) { setSize(master, 30, 100); }},
            typeKeys(kFirstFrameGlyph, "q"),
        });
    EXPECT_NE(run.output.find("keys:113."), std::string::npos) << run.output;
}

TEST(TtyTerminal, ShouldDeliverAPasteWholeAndInOrder) {
    std::string paste;
    // Every seventh record, beginning with record 0, ends in a byte that is not UTF-8, so the
    // paste also checks that such bytes neither vanish nor disturb their neighbours.
    for (int i = 0; paste.size() < 20000; ++i) {
        paste += "record " + std::to_string(i) + (i % 7 == 0 ? "\377" : "") + ",";
    }
    const auto readPaste = [&paste] {
        std::string keys;
        {
            auto terminal = openTtyTerminal();
            const ScreenImage image = firstFrame();
            // The loop ends by the number of bytes. If some were lost the child would go on
            // waiting, and the run would fail at its deadline.
            while (keys.size() < paste.size()) {
                terminal->wait(image, WaitRequest{});
                for (std::string key = terminal->pollKey(); !key.empty();
                     key = terminal->pollKey()) {
                    keys += key;
                }
            }
        }
        std::printf("paste %s.\n", keys == paste ? "whole" : "damaged");
        return 0;
    };
    const ChildRun run =
        runOnTerminal(kTerminalType, readPaste, {typeKeys(kFirstFrameGlyph, paste)});
    EXPECT_NE(run.output.find("paste whole."), std::string::npos);
    expectTerminalRestored(run, "paste");
}

// Waits until the child has stopped, for at most the run's time-out.
bool waitUntilStopped(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        // WNOWAIT leaves the child's state to be collected later by runOnTerminal. With WNOHANG
        // the call also succeeds when nothing has happened, leaving the process id 0, hence the
        // second check.
        if (waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

// Stops the child once it shows its first frame, continues it, and expects the terminal given
// back meanwhile and taken again after.
void expectStoppedAndContinued() {
    termios whileStopped{};
    bool stopped = false;
    const ChildRun run = runOnTerminal(
        kTerminalType, [] { return collectKeys(1); },
        {
            Step{std::string{kFirstFrameGlyph}, [](pid_t child, int) { kill(child, SIGTSTP); }},
            Step{std::string{kLeaveAlternateScreen},
                 [&](pid_t child, int master) {
                     stopped = waitUntilStopped(child);
                     tcgetattr(master, &whileStopped);
                     kill(child, SIGCONT);
                 }},
            // Taken again, the terminal shows the whole screen once more.
            typeKeys(kFirstFrameGlyph, "q"),
        });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(whileStopped.c_lflag & (ICANON | ECHO | ISIG),
              static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    EXPECT_NE(run.output.find("keys:113."), std::string::npos) << run.output;
    expectTerminalRestored(run, "stopped and continued");
}

TEST(TtyTerminal, ShouldGiveTheTerminalBackWhileStoppedAndTakeItAgainWhenContinued) {
    expectStoppedAndContinued();
}

// The wake pipe is a process's own. A child of a process that has one (as this test program has
// once any case installed the termination handlers) gets its own: sharing its parent's, it would
// find the byte an earlier child's termination signal left there, and a wake pipe that is always
// readable ends every sleep at once, before the session's signals are let in.
TEST(TtyTerminal, ShouldTakeItsSignalsInAChildOfAProcessWithAWakePipe) {
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        platform::installTerminationHandlers();
        const pid_t earlier = fork();
        if (earlier == 0) {
            platform::requestTermination(SIGTERM);
            _exit(0);
        }
        waitpid(earlier, nullptr, 0);
        expectStoppedAndContinued();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(parent, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(TtyTerminal, ShouldBeepWithTheLinuxConsolesOwnBellAfterATone) {
    const ChildRun run = runOnTerminal("linux", [] {
        auto terminal = openTtyTerminal();
        terminal->wait(firstFrame(), WaitRequest{.fd = -1, .wakeAtUs = 0});
        terminal->tone(600, 1);
        terminal->bell();
        terminal->bell();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    // One clock tick is 54 ms.
    constexpr std::string_view kTone = "\033[10;600]\033[11;54]\a";
    const std::size_t tone = run.output.find(kTone);
    ASSERT_NE(tone, std::string::npos) << run.output;
    // The first beep after the tone puts the console's pitch and length back; the next is the
    // bell alone.
    constexpr std::string_view kBeeps = "\033[10]\033[11]\a\a";
    EXPECT_EQ(run.output.substr(tone + kTone.size(), kBeeps.size()), kBeeps);
}

TEST(TtyTerminal, ShouldCloseDownAsOnAHangUpWhenTheTerminalGoesAway) {
    int master = -1;
    const pid_t child = forkOnTerminal(master);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TERM", kTerminalType, 1);
        // The hang-up signal goes to the terminal's session: the worker leaves it, so only the
        // terminal itself can tell the worker that it has gone.
        std::signal(SIGHUP, SIG_IGN);
        const pid_t worker = fork();
        if (worker == 0) {
            // A freshly forked process leads no group, so setsid succeeds and leaves the worker
            // without a controlling terminal. Its open descriptors still refer to the
            // pseudo-terminal.
            setsid();
            _exit(waitUntilTerminated());
        }
        int status = 0;
        waitpid(worker, &status, 0);
        // The first child ignores the hang-up and only passes on the worker's status, since the
        // parent can wait for its own child but not for the worker.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    // All the work is in the condition: output is read until the first frame shows, the other side
    // closes or the time is up.
    while (output.find(kFirstFrameGlyph) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && readMore(master, output)) {
    }
    // Closing the only master hangs the terminal up while the worker is waiting on it.
    close(master);
    int status = 0;
    // Asks without blocking, so that a worker that never notices the loss fails the test at the
    // deadline instead of hanging it.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the program went on after the terminal had gone";
        }
        usleep(1000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // The status shows that the loss was reported as a request for SIGHUP, although that signal
    // was not sent to the worker.
    EXPECT_EQ(WEXITSTATUS(status), 100 + SIGHUP);
}

TEST(TtyTerminal, ShouldExplainAnUnusableTerminalType) {
    struct Case {
        const char* terminalType;
        const char* message;
    };
    constexpr Case kCases[] = {
        {nullptr, "the TERM environment variable is not set"},
        {"no-such-terminal-type", "the terminal type \"no-such-terminal-type\" is unknown"},
    };
    for (const Case& c : kCases) {
        // Opening must throw. runOnTerminal catches the exception and prints its text after
        // "error: ", which is what the parent looks for.
        const ChildRun run = runOnTerminal(c.terminalType, [] {
            openTtyTerminal();
            return 0;
        });
        EXPECT_NE(run.output.find(std::string{"error: "} + c.message), std::string::npos)
            << run.output;
        // With no escape character in the output, nothing was sent to the terminal before the type
        // was refused.
        EXPECT_EQ(run.output.find('\033'), std::string::npos) << run.output;
    }
}

} // namespace
