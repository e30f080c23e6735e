// The console model presented on a real terminal with ncursesw, and its keys, tones and clocks.
#include "platform/curses_terminal.h"

#include "platform/cp437.h"
#include "platform/key_translation.h"
#include "platform/termination.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

// After every other header: term.h defines a macro for each terminfo capability name, and
// two of them are names of the Terminal interface.
#include <curses.h>
#include <term.h>
#undef bell
#undef tone

namespace platform {
namespace {

constexpr int kCellCount = kScreenRows * kScreenColumns;
constexpr std::int64_t kFrameIntervalUs = 1'000'000 / 60;
// While bytes arrive every millisecond or so, frames come less often: the echo is coalesced
// into fewer, larger updates, and a frame never takes the time the next byte is due in.
constexpr std::int64_t kBusyFrameIntervalUs = 1'000'000 / 25;
constexpr std::int64_t kBusyWakeUs = 5'000;
constexpr int kSilence = 32767;
constexpr double kTicksPerSecond = 18.2;
constexpr int kEscDelayMs = 25;

// PC colours 0-15 as text attributes use them; curses numbers red and blue the other way round.
constexpr short cursesColour(int pc) {
    return static_cast<short>((pc & 0b1010) | ((pc & 1) << 2) | ((pc & 4) >> 2));
}

struct KeySequence {
    const char* text;
    int code;
};

// Sequences that common terminfo entries lack, although the terminals send them; a key the
// entry does not know would otherwise arrive as Esc followed by its characters.
constexpr std::array kExtraKeySequences = {
    KeySequence{"\033[1~", KEY_HOME},
    KeySequence{"\033[4~", KEY_END},
    KeySequence{"\033[H", KEY_HOME},
    KeySequence{"\033[F", KEY_END},
    KeySequence{"\033OH", KEY_HOME},
    KeySequence{"\033OF", KEY_END},
    KeySequence{"\033[7~", KEY_HOME},
    KeySequence{"\033[8~", KEY_END},
    KeySequence{"\033OP", KEY_F(1)},
    KeySequence{"\033OQ", KEY_F(2)},
    KeySequence{"\033OR", KEY_F(3)},
    KeySequence{"\033OS", KEY_F(4)},
    KeySequence{"\033[11~", KEY_F(1)},
    KeySequence{"\033[12~", KEY_F(2)},
    KeySequence{"\033[13~", KEY_F(3)},
    KeySequence{"\033[14~", KEY_F(4)},
    KeySequence{"\033[15~", KEY_F(5)},
    KeySequence{"\033[A", KEY_UP},
    KeySequence{"\033[B", KEY_DOWN},
    KeySequence{"\033[C", KEY_RIGHT},
    KeySequence{"\033[D", KEY_LEFT},
    KeySequence{"\033OA", KEY_UP},
    KeySequence{"\033OB", KEY_DOWN},
    KeySequence{"\033OC", KEY_RIGHT},
    KeySequence{"\033OD", KEY_LEFT},
    KeySequence{"\033[2~", KEY_IC},
    KeySequence{"\033[3~", KEY_DC},
    KeySequence{"\033[5~", KEY_PPAGE},
    KeySequence{"\033[6~", KEY_NPAGE},
    KeySequence{"\033[127;5u", int{kCtrlBackspaceKeyCode}},
    KeySequence{"\033[27;5;127~", int{kCtrlBackspaceKeyCode}},
};

constexpr std::array kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// What a crash handler needs, prepared while the terminal opens: it may only write bytes and
// call tcsetattr.
struct CrashRestore {
    std::array<char, 512> reset{};
    std::size_t resetLength = 0;
    struct termios savedModes {};
    std::array<struct sigaction, kCrashSignals.size()> previousActions{};
    std::atomic<bool> active{false};
};
CrashRestore crashRestore;
std::atomic<bool> terminalOpen{false};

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

void writeAll(std::string_view bytes) noexcept {
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

// Async-signal-safe, for crashes and exit(); runs at most once per open terminal.
void restoreAfterAbnormalEnd() noexcept {
    if (!crashRestore.active.exchange(false)) {
        return;
    }
    const int savedErrno = errno;
    writeAll(STDOUT_FILENO, crashRestore.reset.data(), crashRestore.resetLength);
    tcsetattr(STDOUT_FILENO, TCSANOW, &crashRestore.savedModes);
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

std::string* tputsTarget = nullptr;

int appendToTarget(int ch) {
    tputsTarget->push_back(static_cast<char>(ch));
    return ch;
}

// A string capability with its padding resolved, ready to write; "" when the terminal has none.
std::string expanded(const char* capabilityText) {
    std::string out;
    if (capabilityText == nullptr || capabilityText == reinterpret_cast<char*>(-1)) {
        return out;
    }
    tputsTarget = &out;
    tputs(capabilityText, 1, appendToTarget);
    tputsTarget = nullptr;
    return out;
}

const char* stringCapability(const char* name) {
    const char* text = tigetstr(name);
    return text == reinterpret_cast<char*>(-1) ? nullptr : text;
}

std::int64_t monotonicNowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

timespec untilDeadline(std::int64_t deadlineUs) {
    const std::int64_t remaining = std::max<std::int64_t>(0, deadlineUs - monotonicNowUs());
    return timespec{.tv_sec = static_cast<time_t>(remaining / 1'000'000),
                    .tv_nsec = static_cast<long>(remaining % 1'000'000) * 1000};
}

void chooseLocale() {
    std::setlocale(LC_ALL, "");
    // Numbers the program prints (logs, file contents) keep the decimal point whatever the
    // user's locale; only the character set matters to the terminal.
    std::setlocale(LC_NUMERIC, "C");
    if (std::string_view{nl_langinfo(CODESET)} != "UTF-8") {
        // Without a UTF-8 character set no glyph above 127 can be drawn.
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            std::setlocale(LC_CTYPE, "C.utf8");
        }
    }
}

// Checks TERM before curses sees it: newterm would print its own message, initscr would exit.
void checkTerminalType() {
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') {
        throw std::runtime_error("the TERM environment variable is not set; start the program "
                                 "from a terminal");
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("standard input and output must both be a terminal");
    }
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        if (status == -1) {
            throw std::runtime_error("no terminal description database was found on this "
                                     "system (TERM is \"" +
                                     std::string{type} + "\")");
        }
        throw std::runtime_error("the terminal type \"" + std::string{type} +
                                 "\" is unknown on this system; set TERM to the type of the "
                                 "terminal in use, for example xterm-256color");
    }
    const bool addressable = stringCapability("cup") != nullptr;
    del_curterm(cur_term);
    if (!addressable) {
        throw std::runtime_error("the terminal type \"" + std::string{type} +
                                 "\" cannot position the cursor, which a full-screen program "
                                 "needs");
    }
}

class CursesTerminal final : public Terminal {
public:
    CursesTerminal();
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    std::string pollKey() override;
    void wait(const ScreenImage& image, const WaitRequest& request) override;
    void bell() override;
    void tone(int frequencyHz, int ticks) override;
    std::int64_t monotonicUs() override { return monotonicNowUs(); }
    double secondsSinceMidnight() override;

private:
    enum class ColourMode { Sixteen, Eight, Monochrome };
    enum class CursorShape { Unknown, Underline, Block };

    struct CellStyle {
        attr_t attrs;
        short pair;
    };

    enum class Wake { Input, Request, Timeout, Interrupted };

    void defineExtraKeys();
    void chooseColours();
    void prepareCrashRestore();
    void installCrashHandlers();
    void restoreCrashHandlers();

    std::string readKey();
    bool keyWaiting();
    Wake sleepUntil(std::int64_t deadlineUs, int fd);
    struct Readiness {
        bool interrupted = false;
        bool input = false;
        bool inputGone = false;
        bool termination = false;
        bool request = false;
    };
    Readiness sleepOn(int fd, const timespec* timeout);
    static constexpr std::uint32_t kInputSlot = 0;
    static constexpr std::uint32_t kTerminationSlot = 1;
    static constexpr std::uint32_t kRequestSlot = 2;
    int epoll_ = -1;
    int registeredFd_ = -1;

    bool fitsTerminal() const { return LINES >= kScreenRows && COLS >= kScreenColumns; }
    void onResize();
    void draw(const std::array<Cell, kCellCount>& cells, const CursorView& cursor, bool everything);
    void drawCell(int index, Cell cell);
    void showSizeNotice();
    void placeCursor(const CursorView& cursor);
    void setCursorVisible(bool visible);
    CellStyle styleFor(std::uint8_t attribute);

    SCREEN* screen_ = nullptr;
    ColourMode colourMode_ = ColourMode::Monochrome;
    std::array<bool, 1 + 16 * 8> pairReady_{};
    sigset_t previousMask_{};
    // The mask ppoll sleeps with: the previous one, so that a resize interrupts the sleep.
    sigset_t sleepMask_{};

    std::string cursorStyle_; // Ss, when the terminal can set the cursor's shape
    std::string cursorStyleReset_;
    bool linuxConsole_ = false;

    // What the terminal shows, so a frame sends only the cells that changed.
    std::array<Cell, kCellCount> drawn_{};
    CursorView drawnCursor_{};
    std::uint64_t drawnVersion_ = 0;
    bool haveDrawn_ = false;
    bool noticeShown_ = false;
    std::int64_t lastFrameUs_ = INT64_MIN / 2;
    int top_ = 0;
    int left_ = 0;
    int cursorVisibility_ = -1;
    CursorShape cursorShape_ = CursorShape::Unknown;

    // A key read while checking for typeahead before a sleep, delivered by the next pollKey.
    std::string pendingKey_;
    // How late timed wakes have come lately; the next sleep is aimed that much early.
    std::int64_t wakeLatencyUs_ = 0;
    // How long the last frame took to draw.
    std::int64_t lastDrawCostUs_ = 0;
    static constexpr std::int64_t kMaxWakeLatencyUs = 100;
    // Whether the terminal may hold input curses has not delivered yet.
    bool inputMayWait_ = true;
    std::int64_t lastInputCheckUs_ = 0;
    static constexpr std::int64_t kInputCheckIntervalUs = 10'000;
};

CursesTerminal::CursesTerminal() {
    // Waits end on the microsecond a byte is due; the kernel's default slack of 50 us would
    // cost several per cent of the line's speed at 9600 baud.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (terminalOpen.exchange(true)) {
        throw std::runtime_error("the terminal is already open");
    }
    try {
        chooseLocale();
        checkTerminalType();
    } catch (...) {
        terminalOpen = false;
        throw;
    }
    const char* type = std::getenv("TERM");
    linuxConsole_ = std::string_view{type}.starts_with("linux");
    tcgetattr(STDOUT_FILENO, &crashRestore.savedModes);

    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        terminalOpen = false;
        throw std::runtime_error("the terminal could not be set up");
    }
    set_term(screen_);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_escdelay(kEscDelayMs);
    defineExtraKeys();
    chooseColours();

    cursorStyle_ = stringCapability("Ss") ? stringCapability("Ss") : "";
    if (const char* reset = stringCapability("Se")) {
        cursorStyleReset_ = expanded(reset);
    } else if (!cursorStyle_.empty()) {
        cursorStyleReset_ = expanded(tiparm(cursorStyle_.c_str(), 0));
    }

    // A resize must end a sleep, never slip in between the check for it and the sleep: it is
    // only let through while ppoll waits.
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(SIG_BLOCK, &resize, &previousMask_);
    sleepMask_ = previousMask_;
    sigdelset(&sleepMask_, SIGWINCH);

    prepareCrashRestore();
    installCrashHandlers();
    installTerminationHandlers();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ >= 0) {
        epoll_event input{.events = EPOLLIN, .data = {.u32 = kInputSlot}};
        epoll_event termination{.events = EPOLLIN, .data = {.u32 = kTerminationSlot}};
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, STDIN_FILENO, &input) != 0 ||
            epoll_ctl(epoll_, EPOLL_CTL_ADD, terminationWakeFd(), &termination) != 0) {
            close(epoll_);
            epoll_ = -1;
        }
    }
    // For a process that calls exit() while the terminal is open.
    static const bool atExitRegistered = std::atexit(restoreAfterAbnormalEnd) == 0;
    (void)atExitRegistered;
    crashRestore.active = true;
}

CursesTerminal::~CursesTerminal() {
    // Some terminals bring back the cursor state of the moment the alternate screen was entered
    // when it is left; showing the cursor once more after that leaves it visible everywhere.
    // Taken before delscreen, which frees the terminal description.
    const std::string showCursor = expanded(stringCapability("cnorm"));
    crashRestore.active = false;
    restoreCrashHandlers();
    curs_set(1);
    endwin();
    delscreen(screen_);
    if (linuxConsole_) {
        writeAll("\033[10]\033[11]");
    }
    writeAll(cursorStyleReset_);
    writeAll(showCursor);
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    if (epoll_ >= 0) {
        close(epoll_);
    }
    terminalOpen = false;
}

void CursesTerminal::defineExtraKeys() {
    for (const KeySequence& sequence : kExtraKeySequences) {
        // Not for a sequence curses knows already, nor for one that begins a longer one.
        if (key_defined(sequence.text) == 0) {
            define_key(sequence.text, sequence.code);
        }
    }
}

void CursesTerminal::chooseColours() {
    if (!has_colors() || start_color() != OK) {
        colourMode_ = ColourMode::Monochrome;
    } else if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
        colourMode_ = ColourMode::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
        colourMode_ = ColourMode::Eight;
    } else {
        colourMode_ = ColourMode::Monochrome;
    }
}

void CursesTerminal::prepareCrashRestore() {
    std::string reset;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        reset += expanded(stringCapability(name));
    }
    reset += cursorStyleReset_;
    if (linuxConsole_) {
        reset += "\033[10]\033[11]";
    }
    crashRestore.resetLength = std::min(reset.size(), crashRestore.reset.size());
    std::memcpy(crashRestore.reset.data(), reset.data(), crashRestore.resetLength);
}

void CursesTerminal::installCrashHandlers() {
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        sigaction(kCrashSignals[i], &action, &crashRestore.previousActions[i]);
    }
}

void CursesTerminal::restoreCrashHandlers() {
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        sigaction(kCrashSignals[i], &crashRestore.previousActions[i], nullptr);
    }
}

std::string CursesTerminal::readKey() {
    // Asking curses costs a poll of the terminal each time; between sleeps, whose ppoll tells
    // whether input came, it is asked only every few milliseconds.
    const std::int64_t now = monotonicNowUs();
    if (!inputMayWait_ && now - lastInputCheckUs_ < kInputCheckIntervalUs) {
        return {};
    }
    lastInputCheckUs_ = now;
    for (;;) {
        wint_t code = 0;
        const int result = get_wch(&code);
        if (result == ERR) {
            inputMayWait_ = false;
            return {};
        }
        const bool isKeyCode = result == KEY_CODE_YES;
        if (isKeyCode && code == KEY_RESIZE) {
            onResize();
            continue;
        }
        if (std::string key = translateKey(code, isKeyCode); !key.empty()) {
            return key;
        }
    }
}

bool CursesTerminal::keyWaiting() {
    if (pendingKey_.empty()) {
        pendingKey_ = readKey();
    }
    return !pendingKey_.empty();
}

std::string CursesTerminal::pollKey() {
    throwIfTerminationRequested();
    if (!pendingKey_.empty()) {
        return std::exchange(pendingKey_, {});
    }
    return readKey();
}

CursesTerminal::Wake CursesTerminal::sleepUntil(std::int64_t deadlineUs, int fd) {
    timespec timeout{};
    const bool timed = deadlineUs >= 0;
    // A timed wake comes late by the kernel's timer latency, tens of microseconds on a virtual
    // machine, which at 9600 baud would cost a few per cent of the line's speed. The sleep is
    // aimed early by the lateness seen lately, and the few microseconds left are waited out on
    // the clock: never more than the lateness allowed for, so this stays a sleep.
    const std::int64_t aimUs = deadlineUs - wakeLatencyUs_;
    if (timed) {
        timeout = untilDeadline(aimUs);
    }
    const Readiness ready = sleepOn(fd, timed ? &timeout : nullptr);
    if (ready.interrupted) {
        // A signal, perhaps a resize that curses reports as a key.
        inputMayWait_ = true;
        return Wake::Interrupted;
    }
    if (!ready.input && !ready.termination && !ready.request && timed) {
        const std::int64_t wokeUs = monotonicNowUs();
        const std::int64_t lateUs = std::clamp<std::int64_t>(wokeUs - aimUs, 0, kMaxWakeLatencyUs);
        wakeLatencyUs_ = (wakeLatencyUs_ * 7 + lateUs) / 8;
        while (monotonicNowUs() < deadlineUs) {
        }
        return Wake::Timeout;
    }
    if (ready.input) {
        inputMayWait_ = true;
    }
    throwIfTerminationRequested();
    if (ready.inputGone) {
        // The terminal is gone: nothing can be shown or typed any more, so the program closes
        // down as it would on the hang-up signal instead of waking for ever.
        requestTermination(SIGHUP);
        throwIfTerminationRequested();
    }
    if (ready.request) {
        return Wake::Request;
    }
    return ready.input ? Wake::Input : Wake::Timeout;
}

CursesTerminal::Readiness CursesTerminal::sleepOn(int fd, const timespec* timeout) {
    Readiness ready;
    // epoll keeps the terminal and the wake pipe registered, so a wake costs no poll of each
    // descriptor; a request descriptor that epoll cannot watch falls back to ppoll.
    bool useEpoll = epoll_ >= 0;
    if (useEpoll && registeredFd_ >= 0 && registeredFd_ != fd) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, registeredFd_, nullptr);
        registeredFd_ = -1;
    }
    if (useEpoll && fd >= 0) {
        // Kept from one wait to the next; MOD confirms it is still there, since a closed
        // descriptor leaves the set by itself and its number may come back for another device.
        epoll_event event{.events = EPOLLIN, .data = {.u32 = kRequestSlot}};
        if (epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) != 0 &&
            (errno != ENOENT || epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)) {
            useEpoll = false;
        } else {
            registeredFd_ = fd;
        }
    }
    if (useEpoll) {
        std::array<epoll_event, 3> events{};
        const int n = epoll_pwait2(epoll_, events.data(), static_cast<int>(events.size()), timeout,
                                   &sleepMask_);
        if (n < 0) {
            ready.interrupted = true;
            return ready;
        }
        for (int i = 0; i < n; ++i) {
            const auto& e = events[static_cast<std::size_t>(i)];
            if (e.data.u32 == kInputSlot) {
                ready.input = true;
                ready.inputGone = (e.events & (EPOLLHUP | EPOLLERR)) != 0;
            } else if (e.data.u32 == kTerminationSlot) {
                ready.termination = true;
            } else {
                ready.request = true;
            }
        }
        return ready;
    }
    std::array<pollfd, 3> fds = {
        pollfd{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0},
        pollfd{.fd = terminationWakeFd(), .events = POLLIN, .revents = 0},
        pollfd{.fd = fd, .events = POLLIN, .revents = 0},
    };
    if (ppoll(fds.data(), fds.size(), timeout, &sleepMask_) < 0) {
        ready.interrupted = true;
        return ready;
    }
    ready.input = fds[0].revents != 0;
    ready.inputGone = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    ready.termination = fds[1].revents != 0;
    ready.request = fds[2].revents != 0;
    return ready;
}

void CursesTerminal::wait(const ScreenImage& image, const WaitRequest& request) {
    throwIfTerminationRequested();
    for (;;) {
        std::int64_t frameDueUs = -1;
        if (!haveDrawn_ || image.version != drawnVersion_) {
            const std::int64_t nowUs = monotonicNowUs();
            const bool busy = request.wakeAtUs >= 0 && request.wakeAtUs - nowUs < kBusyWakeUs;
            const std::int64_t intervalUs = busy ? kBusyFrameIntervalUs : kFrameIntervalUs;
            // A frame that would still be drawing when the wake is due waits for a later wait,
            // but only so long: a frame is never held back for more than two intervals.
            const bool room = !busy || request.wakeAtUs - nowUs > 2 * lastDrawCostUs_ ||
                              nowUs - lastFrameUs_ >= 2 * intervalUs;
            if (nowUs - lastFrameUs_ >= intervalUs && room) {
                draw(image.cells, image.cursor, !haveDrawn_);
                drawnVersion_ = image.version;
                lastDrawCostUs_ = monotonicNowUs() - nowUs;
            } else if (nowUs - lastFrameUs_ < intervalUs) {
                frameDueUs = lastFrameUs_ + intervalUs;
            }
        }
        if (keyWaiting()) {
            return;
        }
        if (request.wakeAtUs >= 0 && monotonicNowUs() >= request.wakeAtUs) {
            return;
        }
        std::int64_t deadlineUs = request.wakeAtUs;
        if (frameDueUs >= 0 && (deadlineUs < 0 || frameDueUs < deadlineUs)) {
            deadlineUs = frameDueUs;
        }
        if (sleepUntil(deadlineUs, request.fd) == Wake::Request) {
            return;
        }
    }
}

void CursesTerminal::onResize() {
    erase();
    clearok(curscr, TRUE);
    noticeShown_ = false;
    if (haveDrawn_) {
        draw(drawn_, drawnCursor_, true);
    } else {
        refresh();
    }
}

void CursesTerminal::draw(const std::array<Cell, kCellCount>& cells, const CursorView& cursor,
                          bool everything) {
    lastFrameUs_ = monotonicNowUs();
    haveDrawn_ = true;
    if (!fitsTerminal()) {
        drawn_ = cells;
        drawnCursor_ = cursor;
        if (!noticeShown_) {
            showSizeNotice();
        }
        return;
    }
    if (noticeShown_) {
        erase();
        noticeShown_ = false;
        everything = true;
    }
    top_ = (LINES - kScreenRows) / 2;
    left_ = (COLS - kScreenColumns) / 2;
    for (int i = 0; i < kCellCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (everything || cells[index] != drawn_[index]) {
            drawCell(i, cells[index]);
        }
    }
    drawn_ = cells;
    drawnCursor_ = cursor;
    placeCursor(cursor);
    refresh();

    const CursorShape shape = cursor.firstLine >= 4 ? CursorShape::Underline : CursorShape::Block;
    if (!cursorStyle_.empty() && shape != cursorShape_) {
        // DECSCUSR 4 is a steady underline, 2 a steady block. Written after refresh, which has
        // flushed everything curses had to send.
        writeAll(expanded(tiparm(cursorStyle_.c_str(), shape == CursorShape::Underline ? 4 : 2)));
        cursorShape_ = shape;
    }
}

void CursesTerminal::drawCell(int index, Cell cell) {
    // Every byte becomes a printable glyph, so nothing the device sent can act on the terminal.
    const std::array<wchar_t, 2> text = {static_cast<wchar_t>(cp437::toUnicode(cell.ch)), L'\0'};
    const CellStyle style = styleFor(cell.attr);
    cchar_t glyph{};
    setcchar(&glyph, text.data(), style.attrs, style.pair, nullptr);
    // Writing the terminal's bottom right cell reports an error for the cursor that cannot
    // advance; the cell is written all the same.
    mvadd_wch(top_ + index / kScreenColumns, left_ + index % kScreenColumns, &glyph);
}

void CursesTerminal::showSizeNotice() {
    erase();
    setCursorVisible(false);
    const std::string notice = "Please enlarge the terminal to " + std::to_string(kScreenColumns) +
                               " x " + std::to_string(kScreenRows) + " (it is " +
                               std::to_string(COLS) + " x " + std::to_string(LINES) + ").";
    mvaddstr(0, 0, notice.c_str());
    refresh();
    noticeShown_ = true;
}

void CursesTerminal::placeCursor(const CursorView& cursor) {
    const int row = std::clamp(cursor.row, 1, kScreenRows);
    const int column = std::clamp(cursor.column, 1, kScreenColumns);
    move(top_ + row - 1, left_ + column - 1);
    setCursorVisible(cursor.visible);
}

void CursesTerminal::setCursorVisible(bool visible) {
    // Only 0 and 1: after a hide, 2 leaves the cursor hidden on several terminals.
    const int wanted = visible ? 1 : 0;
    if (wanted != cursorVisibility_) {
        curs_set(wanted);
        cursorVisibility_ = wanted;
    }
}

CursesTerminal::CellStyle CursesTerminal::styleFor(std::uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    attr_t attrs = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (colourMode_) {
    case ColourMode::Sixteen:
        pair = static_cast<short>(1 + foreground + 16 * background);
        if (!pairReady_[static_cast<std::size_t>(pair)]) {
            init_pair(pair, cursesColour(foreground), cursesColour(background));
            pairReady_[static_cast<std::size_t>(pair)] = true;
        }
        break;
    case ColourMode::Eight:
        // Eight-colour terminals often have exactly 64 pairs, pair 0 being light grey on black
        // and fixed: the numbering puts that combination on 0 and uses all 64.
        pair = static_cast<short>(((foreground & 7) + 8 * background) ^ 7);
        if (pair != 0 && !pairReady_[static_cast<std::size_t>(pair)]) {
            init_pair(pair, cursesColour(foreground & 7), cursesColour(background));
            pairReady_[static_cast<std::size_t>(pair)] = true;
        }
        if ((foreground & 8) != 0) {
            attrs |= A_BOLD;
        }
        break;
    case ColourMode::Monochrome:
        if (background != 0) {
            attrs |= A_REVERSE;
        }
        if ((foreground & 8) != 0) {
            attrs |= A_BOLD;
        }
        break;
    }
    return CellStyle{.attrs = attrs, .pair = pair};
}

void CursesTerminal::bell() {
    beep();
}

void CursesTerminal::tone(int frequencyHz, int ticks) {
    const auto durationUs =
        static_cast<std::int64_t>(std::max(ticks, 0) * 1'000'000.0 / kTicksPerSecond);
    if (frequencyHz != kSilence) {
        if (linuxConsole_ && frequencyHz > 0) {
            // The Linux console plays the bell at a pitch and length it is told.
            writeAll("\033[10;" + std::to_string(frequencyHz) + "]\033[11;" +
                     std::to_string(std::max<std::int64_t>(1, durationUs / 1000)) + "]");
        }
        beep(); // flushes, so the bells are heard in the order they were asked for
    }
    const std::int64_t deadlineUs = monotonicNowUs() + durationUs;
    pollfd wake{.fd = terminationWakeFd(), .events = POLLIN, .revents = 0};
    while (monotonicNowUs() < deadlineUs) {
        timespec timeout = untilDeadline(deadlineUs);
        if (ppoll(&wake, 1, &timeout, &sleepMask_) > 0) {
            return; // a termination signal cuts the tone short
        }
    }
}

double CursesTerminal::secondsSinceMidnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

} // namespace

std::unique_ptr<Terminal> openCursesTerminal() {
    return std::make_unique<CursesTerminal>();
}

} // namespace platform
