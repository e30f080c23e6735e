// The shell around the program, and the program in libvterm on a pseudo-terminal.
#include "e2e/program_terminal.h"

#include "e2e/process_status.h"
#include "e2e/tmux_pane.h"

#include <csignal>
#include <fstream>

namespace e2e {
namespace {

// No core file of the crash cases in the scratch directory; the shell's own report of a
// signal stays, as a user sees it.
constexpr const char* kShellScript = "ulimit -c 0; printf '%s' \"$1\"; \"$0\"; echo $? >\"$2\"; "
                                     "printf '%s' \"$3\"; exec cat >/dev/null";

// Runs the shell's command line in a VtermSession and turns that session's cells, cursor and modes
// into a ScreenShot, so that cases can compare it with a tmux pane through the same interface.
class VtermTerminal final : public ProgramTerminal {
public:
    // The base class needs the status file before anything runs. The command's first element,
    // /bin/sh, becomes the binary and the rest its arguments, so the program itself is a child of
    // the session's process.
    explicit VtermTerminal(const Launch& launch) : ProgramTerminal(launch.statusFile) {
        const std::vector<std::string> command = shellCommand(launch);
        session_.start(StartOptions{.binary = command.front(),
                                    .args = {command.begin() + 1, command.end()},
                                    .env = launch.env,
                                    .workingDirectory = launch.directory.string(),
                                    .term = launch.term});
    }

    void type(std::string_view bytes) override { session_.type(bytes); }
    void press(Key key) override { session_.press(key); }
    void resize(int rows, int columns) override { session_.resize(rows, columns); }
    void pump(std::chrono::milliseconds maxWait) override { session_.pump(maxWait); }

    // Pumping with a zero wait takes in output that is already there without waiting for more.
    // Cells are then appended row by row from row 1, column 1.
    ScreenShot shot() override {
        session_.pump(std::chrono::milliseconds{0});
        ScreenShot shot{.rows = session_.rows(), .columns = session_.columns()};
        shot.cells.reserve(static_cast<std::size_t>(shot.rows * shot.columns));
        for (int r = 1; r <= shot.rows; ++r) {
            for (int c = 1; c <= shot.columns; ++c) {
                const ScreenCell cell = session_.cell(r, c);
                shot.cells.push_back(
                    {.ch = cell.ch, .fg = cell.fg, .bg = cell.bg, .blink = cell.blink});
            }
        }
        const CursorState cursor = session_.cursor();
        shot.cursorRow = cursor.row;
        shot.cursorColumn = cursor.column;
        shot.cursorVisible = cursor.visible;
        shot.modes.alternateScreen = session_.altScreen();
        // The cursor key mode is read from what Up would send: ESC O A in application mode, ESC [
        // A in normal mode. The keypad, auto wrap and scroll region fields are not filled in here.
        shot.modes.applicationCursorKeys = session_.keyReport(Key::Up) == "\x1bOA";
        return shot;
    }

protected:
    pid_t shellPid() override { return session_.pid(); }

private:
    VtermSession session_;
};

} // namespace

// The last line has no newline, which would scroll a full screen. On 25 rows of 80 columns, after
// the three lines before the program, the numbered lines take rows 4 to 23, and the 100 characters
// take row 24 and 20 columns of row 25.
std::string shellAfter() {
    std::string out;
    for (int i = 1; i <= 20; ++i)
        out += "after the program " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    return out + std::string(100, 'x');
}

// The order is fixed by kShellScript: sh -c gives the first word after the script to $0, here the
// program, then $1 is the text before it, $2 the status file and $3 the text after it.
std::vector<std::string> ProgramTerminal::shellCommand(const Launch& launch) {
    return {"/bin/sh",
            "-c",
            kShellScript,
            VOKITRA_BINARY,
            std::string(kShellBefore),
            launch.statusFile.string(),
            shellAfter()};
}

// The pid is looked up until the shell has a child, then kept, even after the program has ended.
// Once a status is written the shell is no longer asked, so no later child can be taken for the
// program.
std::optional<pid_t> ProgramTerminal::programPid() {
    if (!programPid_ && !exitStatus())
        programPid_ = firstChild(shellPid());
    return programPid_;
}

// Since programPid() may return a remembered pid, the status is checked again before the kill.
void ProgramTerminal::signal(int number) {
    if (const auto pid = programPid(); pid && !exitStatus())
        ::kill(*pid, number);
}

// A missing file and one the shell has created but not yet written both fail the extraction, so
// both count as still running.
std::optional<int> ProgramTerminal::exitStatus() const {
    std::ifstream in(statusFile_);
    int status = 0;
    if (in >> status)
        return status;
    return std::nullopt;
}

std::unique_ptr<ProgramTerminal> openProgramTerminal(Emulator emulator, const Launch& launch) {
    if (emulator == Emulator::Tmux)
        return openTmuxPane(launch);
    return std::make_unique<VtermTerminal>(launch);
}

::testing::AssertionResult waitUntil(ProgramTerminal& terminal,
                                     const std::function<std::string(const ScreenShot&)>& problems,
                                     std::string_view what, std::chrono::milliseconds timeout) {
    // The screen is examined before the clock, so there is at least one look even with a zero
    // timeout, and a good screen passes even if it arrives late.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const ScreenShot shot = terminal.shot();
        const std::string found = problems(shot);
        if (found.empty())
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure() << "timed out waiting for " << what << ":\n"
                                                 << found << dump(shot);
        terminal.pump(std::chrono::milliseconds{20});
    }
}

::testing::AssertionResult waitForSame(ProgramTerminal& shown, ProgramTerminal& expected,
                                       bool withRegion, std::string_view what,
                                       std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Both screens are taken anew each round and both terminals pumped below, because either
        // may still be drawing.
        const ScreenShot a = shown.shot();
        const ScreenShot b = expected.shot();
        const std::string found = differences(a, b, withRegion);
        if (found.empty())
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure() << "the screen differs from " << what << ":\n"
                                                 << found << "shown:\n"
                                                 << dump(a) << "expected:\n"
                                                 << dump(b);
        shown.pump(std::chrono::milliseconds{10});
        expected.pump(std::chrono::milliseconds{10});
    }
}

} // namespace e2e
