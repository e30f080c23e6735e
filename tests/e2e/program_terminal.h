// The program as a user runs it from a shell, in a terminal of either kind the end-to-end cases
// read: libvterm on a pseudo-terminal of the test's own, or a pane of a tmux server of its own.
//
// The shell writes a few lines before the program starts and more once it has ended, so that
// what the program gives back (the user's screen, the cursor, the scroll region, the pen and
// the line wrap) shows in the shell's own output after it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "e2e/screen_shot.h"
#include "e2e/vterm_session.h"

namespace e2e {

enum class Emulator { Libvterm, Tmux };

inline void PrintTo(Emulator emulator, std::ostream* out) {
    *out << (emulator == Emulator::Tmux ? "tmux" : "libvterm");
}

// What the shell writes around the program.
inline constexpr std::string_view kShellBefore = "before the program 1\n"
                                                 "before the program 2\n"
                                                 "before the program 3\n";
// Twenty lines and one of 100 characters, which wraps: on a screen the program gave back as the
// shell left it, they fill it from row 4 to the end without scrolling.
std::string shellAfter();

struct Launch {
    std::string term;
    std::filesystem::path directory;
    std::vector<std::pair<std::string, std::string>> env;
    // Where the shell writes the program's exit status once it has ended; a terminal's own
    // files (tmux's socket) go beside it.
    std::filesystem::path statusFile;
};

class ProgramTerminal {
public:
    virtual ~ProgramTerminal() = default;

    virtual void type(std::string_view bytes) = 0;
    // Named keys as the terminal encodes them in the modes the program has set. An Esc is to
    // be the last key before the case waits for the screen: a key sent right after it would
    // join it as an escape sequence.
    virtual void press(Key key) = 0;
    virtual void resize(int rows, int columns) = 0;
    // What the terminal shows once it has taken in what was written to it so far.
    virtual ScreenShot shot() = 0;
    // Lets the terminal take in output for at most maxWait.
    virtual void pump(std::chrono::milliseconds maxWait) = 0;

    // The program while it runs (the shell's child); nothing before it has started.
    std::optional<pid_t> programPid();
    void signal(int number);
    // The status the shell saw when the program ended (128 + the signal for a signal), or
    // nothing while it runs.
    std::optional<int> exitStatus() const;

protected:
    explicit ProgramTerminal(std::filesystem::path statusFile)
        : statusFile_(std::move(statusFile)) {}
    virtual pid_t shellPid() = 0;
    // The shell's command line: sh -c, its script and the script's arguments.
    static std::vector<std::string> shellCommand(const Launch& launch);

private:
    std::filesystem::path statusFile_;
    std::optional<pid_t> programPid_;
};

std::unique_ptr<ProgramTerminal> openProgramTerminal(Emulator emulator, const Launch& launch);

// Waits until problems finds none in what the terminal shows (it returns them as text, empty
// for none); fails with the last ones and the screen.
::testing::AssertionResult waitUntil(ProgramTerminal& terminal,
                                     const std::function<std::string(const ScreenShot&)>& problems,
                                     std::string_view what,
                                     std::chrono::milliseconds timeout = kDefaultTimeout);

// Waits until shown shows what expected shows, as differences() compares them; fails with the
// differences and both screens.
::testing::AssertionResult waitForSame(ProgramTerminal& shown, ProgramTerminal& expected,
                                       bool withRegion, std::string_view what,
                                       std::chrono::milliseconds timeout = kDefaultTimeout);

} // namespace e2e
