// The user's terminal taken for the program and given back: its type, modes, alternate screen,
// job control and size, and its restore on every way out.
#pragma once

#include <array>
#include <csignal>
#include <string>
#include <string_view>
#include <termios.h>

#include "terminal/terminfo.h"

namespace terminal {

// The Linux console's bell pitch and length back to the console's own, after a tone set them.
inline constexpr std::string_view kLinuxToneReset = "\033[10]\033[11]";

// Whatever size the terminal reports, the program works within this bound.
inline constexpr int kMaxTerminalRows = 1000;
inline constexpr int kMaxTerminalColumns = 1000;

struct TerminalSize {
    int rows;
    int columns;
};

// What the session's signals asked for since the last look.
struct SessionEvents {
    bool resized = false;
    bool suspend = false;   // SIGTSTP from another process
    bool continued = false; // SIGCONT after a stop the program did not make itself
};

class TerminalSession {
public:
    // The signals the session handles while it has the terminal: resize, stop and continue.
    static constexpr std::size_t kSessionSignalCount = 3;

    // Chooses the locale and reads the terminal type's description, which the session keeps. Throws
    // std::runtime_error with a message for the user when there is no usable terminal (TERM unset
    // or unknown, no cursor addressing, not a terminal); only one session can exist at a time.
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Raw modes, the alternate screen and the session's signal handlers.
    void take();

    // What puts the terminal's drawing state back to normal, written first on every way out, a
    // crash included; it may change with the terminal's size.
    void setResetSequence(std::string_view resetSequence);

    // Gives the terminal back with its modes as they were. The signals that could interrupt it
    // are held until it is done, and the terminal's signal keys come back only once the last
    // bytes are drained.
    void giveBack();

    // The terminal's size, bounded.
    TerminalSize size() const;

    // The signal mask to sleep with: the session's signals reach their handlers only then, so
    // none can slip in between a check and a sleep.
    const sigset_t& sleepMask() const { return sleepMask_; }

    SessionEvents takeEvents();

    // The description of the terminal's type (TERM).
    const terminfo::Description& description() const { return description_; }

    // Gives the terminal back, stops the process, and takes the terminal again when it is
    // continued in the foreground; as after retake, the size is to be asked for again.
    void suspend();

    // Modes and alternate screen again, after the process was stopped and continued without
    // having given the terminal back (a stop it did not make, or a continue alone). The size
    // may have changed meanwhile: the caller asks for it again.
    void retake();

    // Bytes typed before the terminal was last given back, which the program has not read.
    std::string takeTypedInput();

    bool linuxConsole() const { return linuxConsole_; }

    // Whether leaving gives the user's own screen back: the terminal has an alternate screen.
    bool alternateScreen() const { return alternateScreen_; }

    // Writes all of bytes to the terminal.
    static void write(std::string_view bytes) noexcept;

private:
    void enter();
    // The terminal's modes as the shell left them taken to give back, then enter().
    void enterAgain();
    void leave();
    void installHandlers();
    void restoreHandlers();

    terminfo::Description description_;
    bool taken_ = false;
    bool linuxConsole_ = false;
    bool alternateScreen_ = false;
    std::string enterSequence_;
    // What undoes the enter sequence: keypad and alternate screen.
    std::string screenLeaveSequence_;
    // The session's own part of leaving: keypad, alternate screen, cursor, console tones.
    std::string ownLeaveSequence_;
    std::string leaveSequence_;
    std::string typedWhileLeaving_;
    sigset_t previousMask_{};
    sigset_t sleepMask_{};
    // The modes the session set, and the resize and job-control handlers it took the place of.
    termios rawModes_{};
    std::array<struct sigaction, kSessionSignalCount> previousSessionActions_{};
};

} // namespace terminal
