// Taking the terminal and giving it back: the terminal type's checks, raw modes, the alternate
// screen, stop and continue, size, and the async-signal-safe restore after a crash.
#include "terminal/terminal_session.h"

#include "platform/termination.h"
#include "terminal/program_locale.h"
#include "terminal/terminfo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace terminal {
namespace {

constexpr std::array kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Handled by the session while it has the terminal: resize, and job control of its own.
constexpr std::array kSessionSignals = {SIGWINCH, SIGTSTP, SIGCONT};
static_assert(kSessionSignals.size() == TerminalSession::kSessionSignalCount);
// Held while the terminal is being given back, so that nothing stops or interrupts the process
// with the terminal half restored.
constexpr std::array kGiveBackSignals = {SIGTSTP,  SIGTTOU, SIGTTIN, SIGINT, SIGQUIT,
                                         SIGWINCH, SIGCONT, SIGTERM, SIGHUP};

// What a crash handler needs, prepared while the terminal is taken: it may only write bytes
// and call tcsetattr.
struct CrashRestore {
    std::array<char, 1024> reset{};
    std::size_t resetLength = 0;
    struct termios savedModes {};
    std::array<struct sigaction, kCrashSignals.size()> previousActions{};
    std::atomic<bool> active{false};
};
CrashRestore crashRestore;
std::atomic<bool> sessionOpen{false};

std::atomic<bool> resizeSignalled{false};
std::atomic<bool> stopSignalled{false};
std::atomic<bool> continueSignalled{false};

void writeAll(int fd, const char* bytes, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Async-signal-safe, for crashes and exit(); runs at most once per taking of the terminal.
void restoreAfterAbnormalEnd() noexcept {
    if (!crashRestore.active.exchange(false)) {
        return;
    }
    const int savedErrno = errno;
    writeAll(STDOUT_FILENO, crashRestore.reset.data(), crashRestore.resetLength);
    tcsetattr(STDIN_FILENO, TCSANOW, &crashRestore.savedModes);
    errno = savedErrno;
}

void onCrashSignal(int signal, siginfo_t* info, void*) {
    restoreAfterAbnormalEnd();
    // The signal goes on to what handled it before: the default action, or a sanitizer's
    // report. A fault the processor raised happens again when the handler returns; a signal
    // sent by raise or abort has to be sent again.
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        if (kCrashSignals[i] == signal) {
            sigaction(signal, &crashRestore.previousActions[i], nullptr);
        }
    }
    if (info == nullptr || info->si_code <= 0) {
        raise(signal);
    }
}

void onSessionSignal(int signal) {
    switch (signal) {
    case SIGWINCH:
        resizeSignalled = true;
        break;
    case SIGTSTP:
        stopSignalled = true;
        break;
    default:
        continueSignalled = true;
        break;
    }
}

sigset_t signalSet(std::span<const int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Blocks the give-back signals for the object's life.
class HeldSignals {
public:
    HeldSignals() {
        const sigset_t held = signalSet(kGiveBackSignals);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_{};
};

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Every key arrives as its bytes: no signal keys (Ctrl+Z and Ctrl+C are keys of the program),
// no flow control, Enter as 13, and a read that returns at once when nothing is waiting. The
// renderer's bytes reach the terminal as they are: a line feed the driver turned into CR LF
// would leave the renderer unsure of the column, and cost a byte more each time.
termios rawFrom(const termios& cooked) {
    termios raw = cooked;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Reads the terminal type's description, or says in the user's terms why it cannot.
terminfo::Description terminalTypeDescription() {
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') {
        throw std::runtime_error("the TERM environment variable is not set; start the program "
                                 "from a terminal");
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("standard input and output must both be a terminal");
    }
    terminfo::Description description;
    const terminfo::LoadResult loaded = terminfo::load(type, description);
    if (loaded != terminfo::LoadResult::Loaded) {
        if (loaded == terminfo::LoadResult::NoDatabase) {
            throw std::runtime_error("no terminal description database was found on this "
                                     "system (TERM is \"" +
                                     std::string{type} + "\")");
        }
        throw std::runtime_error("the terminal type \"" + std::string{type} +
                                 "\" is unknown on this system; set TERM to the type of the "
                                 "terminal in use, for example xterm-256color");
    }
    if (description.text("cup").empty()) {
        throw std::runtime_error("the terminal type \"" + std::string{type} +
                                 "\" cannot position the cursor, which a full-screen program "
                                 "needs");
    }
    return description;
}

} // namespace

TerminalSession::TerminalSession() {
    if (sessionOpen.exchange(true)) {
        throw std::runtime_error("the terminal is already open");
    }
    try {
        // Also chosen by the program at start; a presenter opened on its own needs it as well.
        chooseProgramLocale();
        description_ = terminalTypeDescription();
    } catch (...) {
        sessionOpen = false;
        throw;
    }
    linuxConsole_ = std::string_view{std::getenv("TERM")}.starts_with("linux");
    alternateScreen_ = !description_.text("smcup").empty() && !description_.text("rmcup").empty();
    enterSequence_ = description_.text("smcup") + description_.text("smkx");
    // Some terminals bring back the cursor state of the moment the alternate screen was entered
    // when it is left; showing the cursor once more after that leaves it visible everywhere.
    screenLeaveSequence_ = description_.text("rmkx") + description_.text("rmcup");
    ownLeaveSequence_ = screenLeaveSequence_ + description_.text("cnorm");
    if (linuxConsole_) {
        ownLeaveSequence_ += kLinuxToneReset;
    }
    setResetSequence({});
}

TerminalSession::~TerminalSession() {
    giveBack();
    sessionOpen = false;
}

void TerminalSession::write(std::string_view bytes) noexcept {
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void TerminalSession::setResetSequence(std::string_view resetSequence) {
    leaveSequence_.assign(resetSequence);
    leaveSequence_ += ownLeaveSequence_;
    // The crash handler runs on this thread only: it cannot see the copy half made.
    const bool active = crashRestore.active.exchange(false);
    crashRestore.resetLength = std::min(leaveSequence_.size(), crashRestore.reset.size());
    std::memcpy(crashRestore.reset.data(), leaveSequence_.data(), crashRestore.resetLength);
    crashRestore.active = active;
}

void TerminalSession::take() {
    if (taken_) {
        return;
    }

    // The session's signals are let through only while the program sleeps.
    const sigset_t session = signalSet(kSessionSignals);
    sigprocmask(SIG_BLOCK, &session, &previousMask_);
    sleepMask_ = previousMask_;
    for (int signal : kSessionSignals) {
        sigdelset(&sleepMask_, signal);
    }
    resizeSignalled = stopSignalled = continueSignalled = false;
    installHandlers();
    platform::installTerminationHandlers();

    tcgetattr(STDIN_FILENO, &crashRestore.savedModes);
    enter();
    // For a process that calls exit() while the terminal is taken.
    static const bool atExitRegistered = std::atexit(restoreAfterAbnormalEnd) == 0;
    (void)atExitRegistered;
    taken_ = true;
}

void TerminalSession::enter() {
    rawModes_ = rawFrom(crashRestore.savedModes);
    tcsetattr(STDIN_FILENO, TCSANOW, &rawModes_);
    write(enterSequence_);
    crashRestore.active = true;
}

void TerminalSession::leave() {
    crashRestore.active = false;
    write(leaveSequence_);
    // The modes with the signal keys come back only once every byte has gone: a Ctrl+C typed
    // meanwhile is a plain byte, and the flush its signal brings finds nothing left to discard.
    tcdrain(STDOUT_FILENO);
    // Keys typed up to now may still wait for the kernel to look at them, and would be looked
    // at under the modes given back: a Ctrl+C among them would become a signal whose flush
    // could drop the bytes just written. A read that finds nothing waits until the kernel has
    // taken them in, as the plain bytes they are under the program's modes.
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        typedWhileLeaving_.append(chunk.data(), static_cast<std::size_t>(got));
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &crashRestore.savedModes);
}

std::string TerminalSession::takeTypedInput() {
    return std::exchange(typedWhileLeaving_, {});
}

void TerminalSession::giveBack() {
    if (!taken_) {
        return;
    }
    {
        HeldSignals held;
        leave();
        restoreHandlers();
        taken_ = false;
        // A stop or resize that came meanwhile is now the default action's: the process stops
        // with the terminal restored.
    }
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TerminalSession::installHandlers() {
    struct sigaction action {};
    action.sa_handler = onSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kSessionSignals.size(); ++i) {
        sigaction(kSessionSignals[i], &action, &previousSessionActions_[i]);
    }
    struct sigaction crash {};
    crash.sa_sigaction = onCrashSignal;
    sigemptyset(&crash.sa_mask);
    // SA_RESETHAND is an unsigned constant, the field a signed one.
    crash.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_NODEFER);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        sigaction(kCrashSignals[i], &crash, &crashRestore.previousActions[i]);
    }
}

void TerminalSession::restoreHandlers() {
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        sigaction(kCrashSignals[i], &crashRestore.previousActions[i], nullptr);
    }
    for (std::size_t i = 0; i < kSessionSignals.size(); ++i) {
        sigaction(kSessionSignals[i], &previousSessionActions_[i], nullptr);
    }
}

TerminalSize TerminalSession::size() const {
    winsize reported{};
    int rows = 0;
    int columns = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &reported) == 0) {
        rows = reported.ws_row;
        columns = reported.ws_col;
    }
    // A terminal that reports no size is taken to have the one LINES and COLUMNS give, else its
    // description's, else 80 x 24, as the terminal libraries take it.
    const auto fallback = [this](const char* variable, const char* capability, int otherwise) {
        const char* given = std::getenv(variable);
        const int value = given != nullptr ? std::atoi(given) : 0;
        if (value > 0) {
            return value;
        }
        const int described = description_.number(capability);
        return described > 0 ? described : otherwise;
    };
    if (rows <= 0) {
        rows = fallback("LINES", "lines", 24);
    }
    if (columns <= 0) {
        columns = fallback("COLUMNS", "cols", 80);
    }
    return TerminalSize{.rows = std::min(rows, kMaxTerminalRows),
                        .columns = std::min(columns, kMaxTerminalColumns)};
}

SessionEvents TerminalSession::takeEvents() {
    // Asked before every key poll: plain loads in the common case of nothing new.
    const auto take = [](std::atomic<bool>& flag) {
        return flag.load(std::memory_order_relaxed) && flag.exchange(false);
    };
    return SessionEvents{.resized = take(resizeSignalled),
                         .suspend = take(stopSignalled),
                         .continued = take(continueSignalled)};
}

void TerminalSession::suspend() {
    {
        HeldSignals held;
        leave();
        // SIGSTOP cannot be caught or held: the process stops here, with its terminal
        // restored, and goes on when continued. Continued in the background, it stops again
        // rather than take a terminal that is the shell's.
        do {
            kill(getpid(), SIGSTOP);
        } while (tcgetpgrp(STDIN_FILENO) >= 0 && tcgetpgrp(STDIN_FILENO) != getpgrp());
        // The SIGCONT that continued it has done its work.
        const sigset_t continued = signalSet(std::array{SIGCONT});
        const timespec now{};
        while (sigtimedwait(&continued, nullptr, &now) == SIGCONT) {
        }
        continueSignalled = false;
        enterAgain();
    }
}

void TerminalSession::retake() {
    HeldSignals held;
    // The alternate screen and the keys are still the program's. Entering the alternate screen
    // again would, on terminals that save the cursor as they enter it (xterm, libvterm), save
    // the program's cursor over the user's, which leaving at the end brings back: the user's
    // screen would return with its cursor wherever the program's last was. They are left
    // first, so that entering finds the terminal as the first taking did.
    write(screenLeaveSequence_);
    enterAgain();
}

void TerminalSession::enterAgain() {
    // The modes to give back are what the terminal has now, unless they are still the
    // program's own (a continue without a stop before it).
    termios current{};
    if (tcgetattr(STDIN_FILENO, &current) == 0 && !sameModes(current, rawModes_)) {
        crashRestore.savedModes = current;
    }
    enter();
}

} // namespace terminal
