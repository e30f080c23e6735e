// Runs a program on a pseudo-terminal and feeds its output to libvterm, which keeps the screen.
#include "e2e/vterm_session.h"

#include "e2e/dec_margins.h"
#include "e2e/screen_text.h"
#include "e2e/vterm_screen.h"

#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs one program on a pseudo-terminal and keeps its screen in libvterm, without a thread of its
// own. start() prepares the emulator and forks; after that, output is taken in only while a call
// such as pump() or a wait reads the master. feed() hands those bytes to the emulator, whose
// callbacks update the cursor, bells and version count and collect its replies to the program.
// Keys use the same reply buffer: libvterm encodes them there and write() sends them. The waits
// pump in short slices until their condition holds, the program is gone or time runs out.
extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longer than the program's escape delay (25 ms), so a lone Esc is not read as a prefix.
constexpr milliseconds kEscPause{60};
// An Esc that changes nothing on the screen ends its pause here.
constexpr milliseconds kEscPauseLimit{300};
// A child whose terminal stays open (a grandchild holds it) counts as gone this long after
// it was reaped.
constexpr milliseconds kLingeringTerminal{250};
// Slice of a wait, so that a child that goes without closing its terminal is still noticed.
constexpr milliseconds kWaitSlice{50};

struct KeyEntry {
    Key key;
    // An int because VTERM_KEY_FUNCTION(n) is a sum, which C++ does not convert back to the enum;
    // vtermKey() casts it.
    int vtermKey;
};

constexpr KeyEntry kKeys[] = {
    {.key = Key::Up, .vtermKey = VTERM_KEY_UP},
    {.key = Key::Down, .vtermKey = VTERM_KEY_DOWN},
    {.key = Key::Right, .vtermKey = VTERM_KEY_RIGHT},
    {.key = Key::Left, .vtermKey = VTERM_KEY_LEFT},
    {.key = Key::Home, .vtermKey = VTERM_KEY_HOME},
    {.key = Key::End, .vtermKey = VTERM_KEY_END},
    {.key = Key::PageUp, .vtermKey = VTERM_KEY_PAGEUP},
    {.key = Key::PageDown, .vtermKey = VTERM_KEY_PAGEDOWN},
    {.key = Key::Insert, .vtermKey = VTERM_KEY_INS},
    {.key = Key::Delete, .vtermKey = VTERM_KEY_DEL},
    {.key = Key::F1, .vtermKey = VTERM_KEY_FUNCTION(1)},
    {.key = Key::F2, .vtermKey = VTERM_KEY_FUNCTION(2)},
    {.key = Key::F3, .vtermKey = VTERM_KEY_FUNCTION(3)},
    {.key = Key::F4, .vtermKey = VTERM_KEY_FUNCTION(4)},
    {.key = Key::F5, .vtermKey = VTERM_KEY_FUNCTION(5)},
    {.key = Key::F6, .vtermKey = VTERM_KEY_FUNCTION(6)},
    {.key = Key::F7, .vtermKey = VTERM_KEY_FUNCTION(7)},
    {.key = Key::F8, .vtermKey = VTERM_KEY_FUNCTION(8)},
    {.key = Key::F9, .vtermKey = VTERM_KEY_FUNCTION(9)},
    {.key = Key::F10, .vtermKey = VTERM_KEY_FUNCTION(10)},
    {.key = Key::Esc, .vtermKey = VTERM_KEY_ESCAPE},
    {.key = Key::Enter, .vtermKey = VTERM_KEY_ENTER},
    {.key = Key::Backspace, .vtermKey = VTERM_KEY_BACKSPACE},
    {.key = Key::Tab, .vtermKey = VTERM_KEY_TAB},
};

// A key without a row in kKeys throws, so press() and keyReport() fail visibly instead of sending
// nothing.
VTermKey vtermKey(Key key) {
    for (const auto& entry : kKeys) {
        if (entry.key == key) {
            return static_cast<VTermKey>(entry.vtermKey);
        }
    }
    throw std::invalid_argument("unknown key");
}

// Owns a descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    // The source is left at -1, so its destructor closes nothing.
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this check a self-move would close the descriptor it is meant to keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    // 0 is a valid descriptor, so the test is for a negative number and not for zero.
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct VTermDeleter {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};

// Used when StartOptions gives no positive colour count. "xterm-256color" gives 256,
// "rxvt-88color" 88 and "linux" 8; a result below 16 makes decodeCell turn bold into bright
// foregrounds.
int coloursForTerm(std::string_view term) {
    if (term.find("256color") != std::string_view::npos ||
        term.find("direct") != std::string_view::npos) {
        return 256;
    }
    if (term.find("88color") != std::string_view::npos) {
        return 88;
    }
    if (term.find("16color") != std::string_view::npos) {
        return 16;
    }
    return 8;
}

// Variables that would make a run depend on the developer's shell rather than on the case.
bool isScrubbed(std::string_view name) {
    // LC_ALL and LC_CTYPE are here because they would outrank the LANG that start() sets.
    constexpr std::string_view kScrubbed[] = {"TERM", "LINES",    "COLUMNS", "LC_ALL",
                                              "LANG", "LC_CTYPE", "LANGUAGE"};
    for (const auto s : kScrubbed) {
        if (name == s) {
            return true;
        }
    }
    return name.starts_with("VOKITRA_");
}

char hexDigit(int value) {
    // A colour without a PC number is -1 and prints as '?'; 12 prints as C. The mask keeps the
    // index inside the 16 digits.
    return value < 0 ? '?' : "0123456789ABCDEF"[value & 15];
}

} // namespace

int ScreenCell::attribute() const {
    // No attribute byte can hold a colour outside 0-15, so the caller gets -1, which no packed
    // value equals.
    if (fg < 0 || fg > 15 || bg < 0 || bg > 15) {
        return -1;
    }
    // Foreground in bits 0-3, background in bits 4-6, blink in bit 7: blinking 15 on 1 gives 0x9F.
    // The background has only three bits, so 9 packs like 1.
    return fg | ((bg & 7) << 4) | (blink ? 0x80 : 0);
}

// libvterm gets this object's address for its callbacks, so it has to stay where it was allocated.
struct VtermSession::Impl {
    std::unique_ptr<VTerm, VTermDeleter> vt;
    VTermScreen* screen = nullptr;
    UniqueFd master;
    pid_t pid = -1;
    // Once set, the pid may belong to another process, so no signal may be sent to it any more.
    bool reaped = false;
    int waitStatus = 0;
    Clock::time_point reapedAt{};
    bool endOfOutput = false;
    termios initialModes{};

    int colours = 256;
    int bells = 0;
    // Grows with damage, cursor moves and the terminal properties handled below. press() compares
    // two readings to see whether the program reacted.
    std::uint64_t version = 0;
    CursorState cursor;
    bool altScreen = false;
    DecMargins margins;
    // The raw bytes of the whole run, kept as they were read, before the emulator interprets them.
    std::string output;
    // Answers to the program's queries, waiting to be written back.
    std::string replies;

    // A child still running is killed and waited for here, so that no process or zombie outlives
    // the session.
    ~Impl() {
        if (pid > 0 && !reaped) {
            // The child leads its own session and process group; take any helpers it started.
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    static int onDamage(VTermRect, void* user) {
        ++static_cast<Impl*>(user)->version;
        return 1;
    }
    static int onMoveCursor(VTermPos pos, VTermPos, int, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->cursor.row = pos.row + 1;
        self->cursor.column = pos.col + 1;
        ++self->version;
        return 1;
    }
    // A property that is not tracked here returns 0 and leaves the version alone, so a change of
    // title does not count as a change of the screen.
    static int onTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Impl*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            self->cursor.visible = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORBLINK:
            self->cursor.blinking = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            self->cursor.shape =
                value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                   : CursorShape::Block;
            break;
        case VTERM_PROP_ALTSCREEN:
            self->altScreen = value->boolean != 0;
            break;
        default:
            return 0;
        }
        ++self->version;
        return 1;
    }
    static int onBell(void* user) {
        ++static_cast<Impl*>(user)->bells;
        return 1;
    }
    // Only collects the bytes, as it runs while libvterm is still parsing; feed() sends them
    // afterwards.
    static void onOutput(const char* bytes, std::size_t length, void* user) {
        static_cast<Impl*>(user)->replies.append(bytes, length);
    }

    void feed(const char* bytes, std::size_t length) {
        output.append(bytes, length);
        // The bytes reach libvterm through the margins. The flush then delivers damage still held
        // back, so version is up to date when feed() returns, and the replies go out last.
        margins.feed(vt.get(), std::string_view(bytes, length));
        vterm_screen_flush_damage(screen);
        flushReplies();
    }

    void flushReplies() {
        while (!replies.empty() && master) {
            const ssize_t n = ::write(master.get(), replies.data(), replies.size());
            // A short write removes only what was taken, and the loop tries again with the rest.
            if (n > 0) {
                replies.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Full or gone: what is left goes with the next read.
                if (n < 0 && errno != EAGAIN) {
                    replies.clear();
                }
                return;
            }
        }
    }

    // Relies on the master being non-blocking: it reads until EAGAIN, so one call takes everything
    // that is ready. Each chunk goes through feed(), which may also write replies.
    void readAvailable() {
        char buffer[65536];
        while (master && !endOfOutput) {
            const ssize_t n = ::read(master.get(), buffer, sizeof buffer);
            if (n > 0) {
                feed(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else {
                // EIO: every process has closed the terminal and its output has all been read.
                endOfOutput = true;
            }
        }
    }

    // WNOHANG makes this a check and not a wait. The status is taken once, and the time is noted
    // for the grace period in gone().
    void reap() {
        if (pid <= 0 || reaped) {
            return;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            waitStatus = status;
            reapedAt = Clock::now();
        }
    }

    // A reaped child may have left output unread, so its end counts only when the output has ended
    // as well. If a grandchild keeps the terminal open, 250 ms after the reaping is enough.
    bool gone() const {
        return reaped && (endOfOutput || Clock::now() - reapedAt > kLingeringTerminal);
    }

    void pump(milliseconds maxWait) {
        if (!master) {
            return;
        }
        // A negative wait becomes 0, because poll would take it as no limit.
        const int waitMs = static_cast<int>(std::max<milliseconds::rep>(0, maxWait.count()));
        if (!endOfOutput) {
            pollfd p{.fd = master.get(), .events = POLLIN, .revents = 0};
            // poll also returns when the terminal has been hung up, and readAvailable() then finds
            // the end of the output.
            if (::poll(&p, 1, waitMs) > 0) {
                readAvailable();
            }
        } else if (!reaped) {
            // The terminal is closed but the child still runs: wait a little for it to go.
            ::poll(nullptr, 0, std::min(waitMs, 10));
        }
        // Done on every call, even without output, because the child can exit while another
        // process holds its terminal open.
        reap();
    }

    // The emulator encodes the key for the modes the program has set, like a real terminal.
    void sendKey(Key key) {
        vterm_keyboard_key(vt.get(), vtermKey(key), VTERM_MOD_NONE);
        // libvterm has put the key's bytes into replies through onOutput. Replies that were still
        // waiting stand before them, so the program receives both in order.
        std::string bytes = std::exchange(replies, {});
        write(bytes);
    }

    // Returns once all bytes are written or the terminal is gone. It throws when the input queue
    // stays full past the default timeout.
    void write(std::string_view bytes) {
        const auto deadline = Clock::now() + kDefaultTimeout;
        while (!bytes.empty() && master && !endOfOutput) {
            const ssize_t n = ::write(master.get(), bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return; // the child has gone; the case's expectations will tell
            }
            if (Clock::now() > deadline) {
                throw std::runtime_error("the program does not read its keyboard");
            }
            // Keep reading while the input queue is full, or a program that is blocked
            // writing its screen would never get to read.
            pollfd p{.fd = master.get(), .events = POLLIN | POLLOUT, .revents = 0};
            // The wait is cut to a slice so that the deadline is checked again even if nothing
            // happens on the terminal.
            if (::poll(&p, 1, static_cast<int>(kWaitSlice.count())) > 0 && (p.revents & POLLIN)) {
                readAvailable();
            }
        }
    }
};

VtermSession::VtermSession() : impl_(std::make_unique<Impl>()) {}
VtermSession::~VtermSession() = default;

void VtermSession::start(const StartOptions& options) {
    // One session runs one program: pid stays set after the exit, so a second start() throws even
    // then.
    if (impl_->pid > 0) {
        throw std::logic_error("session already started");
    }
    if (options.rows < 1 || options.columns < 1) {
        throw std::invalid_argument("terminal size must be positive");
    }
    Impl& s = *impl_;
    s.colours = options.colours > 0 ? options.colours : coloursForTerm(options.term);
    s.vt.reset(vterm_new(options.rows, options.columns));
    if (!s.vt) {
        throw std::runtime_error("vterm_new failed");
    }
    vterm_set_utf8(s.vt.get(), 1);
    s.screen = vterm_obtain_screen(s.vt.get());
    // Without this libvterm keeps no alternate buffer, and the main screen would not come back
    // when the program leaves it.
    vterm_screen_enable_altscreen(s.screen, 1);
    // Static because libvterm keeps the pointer to this table for the life of the screen.
    static constexpr VTermScreenCallbacks kCallbacks = {
        .damage = &Impl::onDamage,
        .moverect = nullptr,
        .movecursor = &Impl::onMoveCursor,
        .settermprop = &Impl::onTermProp,
        .bell = &Impl::onBell,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(s.screen, &kCallbacks, &s);
    vterm_output_set_callback(s.vt.get(), &Impl::onOutput, &s);
    // The reset comes last, so the properties it sets already reach the callbacks and fill in the
    // cursor state.
    vterm_screen_reset(s.screen, 1);

    // Everything the child needs is built before the fork: after it only exec-safe calls.
    std::vector<std::string> argStore;
    argStore.push_back(options.binary);
    argStore.insert(argStore.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // Pointers are taken only now that argStore is complete: growing the vector later would move
    // the strings they point into.
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // Tells whether an inherited variable is left out. Names given in options.env are dropped as
    // well, or the child would have two entries and getenv would find the inherited one first.
    auto replaced = [&](std::string_view name) {
        if (isScrubbed(name)) {
            return true;
        }
        for (const auto& u : options.unsetEnv) {
            if (u == name) {
                return true;
            }
        }
        for (const auto& [k, v] : options.env) {
            if (k == name) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!replaced(entry.substr(0, entry.find('=')))) {
            envStore.emplace_back(entry);
        }
    }
    envStore.push_back("TERM=" + options.term);
    // Naming LANG in unsetEnv counts as giving it, so a case can run the program with no LANG at
    // all. Otherwise the default below applies unless options.env has its own.
    bool langGiven = false;
    for (const auto& u : options.unsetEnv) {
        langGiven = langGiven || u == "LANG";
    }
    for (const auto& [k, v] : options.env) {
        langGiven = langGiven || k == "LANG";
        envStore.push_back(k + "=" + v);
    }
    if (!langGiven) {
        envStore.emplace_back("LANG=C.UTF-8");
    }
    std::vector<char*> envp;
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // A new terminal's own modes, given to the program's terminal explicitly so that they are
    // known whatever the program does with them at once.
    {
        // This first pseudo-terminal serves only to read the modes a new one has, and is closed
        // before the program's own is opened.
        int probeMaster = -1;
        int probeSlave = -1;
        if (::openpty(&probeMaster, &probeSlave, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
        }
        ::tcgetattr(probeSlave, &s.initialModes);
        ::close(probeSlave);
        ::close(probeMaster);
    }
    int masterFd = -1;
    // The child starts as the leader of a new session with the slave as its controlling terminal
    // and standard streams. That is why ~Impl can signal the whole group by the negated pid.
    const pid_t pid = ::forkpty(&masterFd, nullptr, &s.initialModes, &size);
    if (pid < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    if (pid == 0) {
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
            // The message goes to the program's terminal, so it shows up in dump() when a wait
            // fails.
            constexpr std::string_view kMessage = "e2e: cannot enter the working directory\r\n";
            [[maybe_unused]] auto n = ::write(2, kMessage.data(), kMessage.size());
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails, since on success it does not return.
        constexpr std::string_view kMessage = "e2e: cannot execute the program\r\n";
        [[maybe_unused]] auto n = ::write(2, kMessage.data(), kMessage.size());
        ::_exit(127);
    }
    s.pid = pid;
    // From here the descriptor closes with the session. The flags set next keep it out of programs
    // started later and make it non-blocking, which readAvailable() and write() depend on.
    s.master = UniqueFd(masterFd);
    ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);
}

ScreenCell VtermSession::cell(int row, int column) const {
    // Before start() there is no screen, so every position is outside it.
    if (!impl_->vt || row < 1 || row > rows() || column < 1 || column > columns()) {
        throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                                ") is off the screen");
    }
    return decodeCell(impl_->screen, row - 1, column - 1, impl_->colours);
}

std::string VtermSession::rowText(int row) const {
    return text(row, 1, columns());
}

// One byte for each cell, in code page 437, so string positions and columns correspond. A range
// that leaves the row throws through cell().
std::string VtermSession::text(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length; ++c) {
        out.push_back(static_cast<char>(cell(row, c).ch));
    }
    return out;
}

namespace {

bool matchesBytes(const VtermSession& s, int row, std::string_view want, int column) {
    // Column 0 stands for anywhere in the row.
    if (column == 0) {
        return s.rowText(row).find(want) != std::string::npos;
    }
    // A text that would run past the edge is a mismatch, not an exception: in 80 columns, five
    // characters fit at column 76 (75 + 5 = 80) but not at 77.
    if (column < 1 || column - 1 + static_cast<int>(want.size()) > s.columns()) {
        return false;
    }
    return s.text(row, column, static_cast<int>(want.size())) == want;
}

std::string describe(const RowExpectation& e) {
    std::string d = "row " + std::to_string(e.row) + " to read \"" + std::string(e.text) + "\"";
    d += e.column == 0 ? " anywhere" : " at column " + std::to_string(e.column);
    return d;
}

} // namespace

bool VtermSession::rowMatches(const RowExpectation& expected) const {
    // The screen is read as code page 437 bytes, so the expected text is converted before the
    // comparison.
    return matchesBytes(*this, expected.row, cp437(expected.text), expected.column);
}

CursorState VtermSession::cursor() const {
    return impl_->cursor;
}
int VtermSession::bellCount() const {
    return impl_->bells;
}
bool VtermSession::altScreen() const {
    return impl_->altScreen;
}
std::uint64_t VtermSession::screenVersion() const {
    return impl_->version;
}
const std::string& VtermSession::output() const {
    return impl_->output;
}
int VtermSession::pid() const {
    return impl_->pid;
}
bool VtermSession::exited() const {
    return impl_->gone();
}

// Gives 0 before start(), as columns() does.
int VtermSession::rows() const {
    int r = 0, c = 0;
    if (impl_->vt) {
        vterm_get_size(impl_->vt.get(), &r, &c);
    }
    return r;
}

int VtermSession::columns() const {
    int r = 0, c = 0;
    if (impl_->vt) {
        vterm_get_size(impl_->vt.get(), &r, &c);
    }
    return c;
}

// Empty while the program runs, before it has been reaped, and when a signal ended it;
// exitSignal() covers the last case.
std::optional<int> VtermSession::exitStatus() const {
    if (impl_->reaped && WIFEXITED(impl_->waitStatus)) {
        return WEXITSTATUS(impl_->waitStatus);
    }
    return std::nullopt;
}

std::optional<int> VtermSession::exitSignal() const {
    if (impl_->reaped && WIFSIGNALED(impl_->waitStatus)) {
        return WTERMSIG(impl_->waitStatus);
    }
    return std::nullopt;
}

void VtermSession::kill(int signal) {
    // After the reaping the number may have passed to another process, so the call then does
    // nothing.
    if (impl_->pid > 0 && !impl_->reaped) {
        ::kill(impl_->pid, signal);
    }
}

void VtermSession::resize(int newRows, int newColumns) {
    if (!impl_->vt || newRows < 1 || newColumns < 1) {
        throw std::invalid_argument("bad terminal size");
    }
    // The emulator first, so the repaint that follows SIGWINCH lands on the new size.
    vterm_set_size(impl_->vt.get(), newRows, newColumns);
    impl_->margins.resized(newRows);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(newRows);
    size.ws_col = static_cast<unsigned short>(newColumns);
    // Setting the size on the master makes the kernel send SIGWINCH to the terminal's foreground
    // process group.
    if (impl_->master) {
        ::ioctl(impl_->master.get(), TIOCSWINSZ, &size);
    }
}

// The emulator keeps its old size, so the program is told of a size the screen here does not have.
void VtermSession::resizeTerminalOnly(int newRows, int newColumns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(newRows);
    size.ws_col = static_cast<unsigned short>(newColumns);
    if (impl_->master) {
        ::ioctl(impl_->master.get(), TIOCSWINSZ, &size);
    }
}

const termios& VtermSession::initialModes() const {
    return impl_->initialModes;
}

namespace {

// The program's side of the pseudo-terminal, opened without becoming anyone's terminal.
UniqueFd openSlave(const UniqueFd& master) {
    const char* slave = master ? ::ptsname(master.get()) : nullptr;
    // O_NOCTTY keeps the test process from taking this as its controlling terminal. A name that is
    // not available or a failed open gives an empty UniqueFd, which the callers test for.
    return UniqueFd(slave == nullptr ? -1 : ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

} // namespace

// The modes are all zero when the terminal cannot be opened, for instance before start().
termios VtermSession::currentModes() const {
    termios modes{};
    if (const UniqueFd fd = openSlave(impl_->master)) {
        ::tcgetattr(fd.get(), &modes);
    }
    return modes;
}

void VtermSession::setModes(const termios& modes) {
    if (const UniqueFd fd = openSlave(impl_->master)) {
        ::tcsetattr(fd.get(), TCSANOW, &modes);
    }
}

std::string VtermSession::dump(bool withColours) const {
    std::string out;
    const auto number = [](int n) {
        std::string digits = std::to_string(n);
        // Row 7 is written as 07, so the bars of the first 99 rows line up.
        if (n < 10)
            digits.insert(0, 1, '0');
        return digits;
    };
    for (int r = 1; r <= rows(); ++r) {
        out += number(r) + "|";
        std::string fg, bg;
        for (int c = 1; c <= columns(); ++c) {
            const auto cellView = cell(r, c);
            appendUtf8(out, cellView.codepoint);
            fg.push_back(hexDigit(cellView.fg));
            bg.push_back(hexDigit(cellView.bg));
        }
        out += "|\n";
        if (withColours) {
            // The labels are as wide as a two-digit row number, so each colour digit stands below
            // its character.
            out += "fg|" + fg + "|\nbg|" + bg + "|\n";
        }
    }
    const auto& cur = impl_->cursor;
    out += "cursor " + std::to_string(cur.row) + "," + std::to_string(cur.column) +
           (cur.visible ? " visible" : " hidden") + ", bells " + std::to_string(impl_->bells) +
           ", alternate screen " + (impl_->altScreen ? "on" : "off") + ", program ";
    if (const auto st = exitStatus()) {
        out += "exited with status " + std::to_string(*st);
    } else if (const auto sig = exitSignal()) {
        out += "ended by signal " + std::to_string(*sig);
    } else {
        // "running" here means not yet reaped: a child that has exited is still shown so until a
        // pump notices it.
        out += impl_->pid > 0 ? "running" : "not started";
    }
    out += "\n";
    return out;
}

void VtermSession::type(std::string_view bytes) {
    impl_->write(bytes);
}

void VtermSession::press(Key key, int times) {
    for (int i = 0; i < times; ++i) {
        if (!impl_->vt) {
            throw std::logic_error("no program started");
        }
        // Other keys are sent without waiting. Only a lone Esc needs a pause, or the next key
        // could be read as the rest of its sequence.
        if (key != Key::Esc) {
            impl_->sendKey(key);
            continue;
        }
        // Output already on its way must not count as the program's answer to this Esc.
        impl_->pump(milliseconds{0});
        const auto version = impl_->version;
        const auto bells = impl_->bells;
        impl_->sendKey(key);
        const auto sent = Clock::now();
        for (;;) {
            const auto elapsed = Clock::now() - sent;
            const bool reacted =
                impl_->version != version || impl_->bells != bells || impl_->gone();
            // Both conditions matter: a reaction after 20 ms still waits for the full 60, and an
            // Esc without any reaction ends at 300.
            if ((elapsed >= kEscPause && reacted) || elapsed >= kEscPauseLimit) {
                break;
            }
            impl_->pump(milliseconds{5});
        }
    }
}

void VtermSession::press(std::initializer_list<Key> keys) {
    for (const Key k : keys) {
        press(k);
    }
}

// Returns what the key would send in the current modes, without sending it. Replies waiting for
// the program are set aside first, so that the buffer holds the key's bytes alone.
std::string VtermSession::keyReport(Key key) {
    if (!impl_->vt) {
        throw std::logic_error("no program started");
    }
    std::string waiting = std::exchange(impl_->replies, {});
    vterm_keyboard_key(impl_->vt.get(), vtermKey(key), VTERM_MOD_NONE);
    // One step takes the key's bytes out as the result and puts the waiting replies back.
    return std::exchange(impl_->replies, std::move(waiting));
}

void VtermSession::pump(milliseconds maxWait) {
    impl_->pump(maxWait);
}

::testing::AssertionResult
VtermSession::waitFor(const std::function<bool(const VtermSession&)>& predicate,
                      milliseconds timeout, std::string_view what) {
    if (impl_->pid <= 0) {
        return ::testing::AssertionFailure() << "waiting for " << what << ": no program started";
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The condition is checked before the program's end, so a last screen that fulfils it
        // counts even if the program has exited.
        if (predicate(*this)) {
            return ::testing::AssertionSuccess();
        }
        if (impl_->gone()) {
            return ::testing::AssertionFailure() << "the program ended before " << what << "\n"
                                                 << dump();
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return ::testing::AssertionFailure()
                   << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
                   << dump();
        }
        // The conversion cuts fractions off: with 0.4 ms left it gives 0, and the loop would spin
        // without waiting. The added millisecond prevents that, and the slice makes the condition
        // be checked at least every 50 ms or so.
        impl_->pump(
            std::min(std::chrono::duration_cast<milliseconds>(left) + milliseconds{1}, kWaitSlice));
    }
}

::testing::AssertionResult VtermSession::waitForText(int row, std::string_view text, int column,
                                                     milliseconds timeout) {
    // The span refers to this local, which is enough because waitForRows() finishes its wait
    // before it returns.
    const RowExpectation e{.row = row, .text = text, .column = column};
    return waitForRows(std::span<const RowExpectation>(&e, 1), timeout);
}

::testing::AssertionResult VtermSession::waitForRows(std::span<const RowExpectation> expected,
                                                     milliseconds timeout) {
    // The texts are converted once here, not at each check, and wanted[i] belongs to expected[i].
    std::vector<std::string> wanted;
    std::string what;
    for (const auto& e : expected) {
        wanted.push_back(cp437(e.text));
        what += (what.empty() ? "" : " and ") + describe(e);
    }
    return waitFor(
        [&](const VtermSession& s) {
            // All rows must match in the same look at the screen; rows that were right at
            // different moments do not count.
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (!matchesBytes(s, expected[i].row, wanted[i], expected[i].column)) {
                    return false;
                }
            }
            return true;
        },
        timeout, what);
}

::testing::AssertionResult VtermSession::waitForExit(milliseconds timeout) {
    // waitFor() tests its condition before it treats the end of the program as a failure, so here
    // that end is the success.
    return waitFor([](const VtermSession& s) { return s.exited(); }, timeout, "the program to end");
}

} // namespace e2e
