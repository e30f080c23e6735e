// Tests of the real serial backend on pseudo-terminals, and of its modem lines through a
// preloaded stand-in, since a pseudo-terminal has none.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "ports/real_uart.h"
#include "ports/serial_lock.h"
#include "ports/uart.h"
#include "support/fake_modem_preload.h"
#include "support/scratch.h"

// Opens the slave side of pseudo-terminals through openRealUart and plays or inspects the far end
// on the master, so reads, writes, termios and hang-ups go through the real kernel. Failures are
// compared as numbers through errorCodeOf, where 0 stands for nothing thrown. Lock files, console
// names and receive triggers live in temporary folders that VOKITRA_ variables point to, and those
// variables must be set before the call under test. Modem line and low latency tests start a
// separate probe process, with a library preloaded through the environment list declared here,
// then compare its output, state files and ioctl trace.
extern char** environ;

namespace ports {

using namespace platform;
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Upper bound on the waits in receive and waitForByte. Both return as soon as they have what they
// want, so a passing test does not spend this time; a missing byte costs it in full.
constexpr auto kPatience = 5s;

// Sole owner of a file descriptor, with -1 for none. Copying is deleted because two owners would
// close the same number twice, and by the second close that number could belong to another file.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        // Forgetting the number lets the destructor run after an explicit reset, as in
        // Pty::hangUp, without a second close.
        fd_ = -1;
    }

private:
    int fd_;
};

// A pseudo-terminal: the program opens the slave as its device, the test plays the line's far
// end on the master.
class Pty {
public:
    // The slave can be opened once grantpt and unlockpt have both succeeded on the master. If a
    // later step throws, master_ is already constructed, so its destructor still closes the
    // descriptor.
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_.get() < 0 || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        std::array<char, 128> name{};
        if (::ptsname_r(master_.get(), name.data(), name.size()) != 0)
            throw std::runtime_error("no pseudo-terminal name");
        slavePath_ = name.data();
    }

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_.get(); }
    // Closes the one descriptor of the master, which the kernel treats as a hang-up of the slave.
    // Afterwards send, receive and attributes have no descriptor to work on, so this comes last in
    // a test.
    void hangUp() { master_.reset(); }

    // The slave's line settings, as the master side reads them.
    termios attributes() const {
        termios attributes{};
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded here
        // and the zeroed structure is returned to the caller.
        EXPECT_EQ(::tcgetattr(master_.get(), &attributes), 0);
        return attributes;
    }

    void send(std::string_view bytes) const {
        // A short write counts as a failure, since the tests go on to expect all the bytes. ASSERT
        // returns from send alone; the calling test carries on.
        ASSERT_EQ(::write(master_.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads exactly count bytes, or what came before kPatience ran out.
    std::string receive(std::size_t count) const {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // The poll runs in slices of 100 ms so that the deadline is looked at again between them.
        // A timed-out or interrupted poll just goes round the loop.
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{.fd = master_.get(), .events = POLLIN, .revents = 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            std::array<char, 4096> buffer{};
            // Asking for no more than is still missing leaves later bytes in the kernel for the
            // next call. With a count of 5000 the first read takes at most 4096 bytes, and after a
            // full one the next takes at most 904.
            const ssize_t n =
                ::read(master_.get(), buffer.data(), std::min(buffer.size(), count - bytes.size()));
            // Reading the master fails once no slave descriptor is open. The bytes so far are
            // returned, and callers notice the short result by comparing it.
            if (n <= 0)
                break;
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    Descriptor master_;
    std::string slavePath_;
};

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Runs the operation and turns a PlatformError into its code. Other exceptions pass through and
// fail the test. A lambda that just calls openRealUart drops the result at once, so a device that
// did open is closed again before this returns.
int errorCodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const PlatformError& error) {
        return error.code();
    }
    return 0;
}

// The same as errorCodeOf for the message text. Nothing thrown gives an empty string, which cannot
// match the non-empty texts the tests expect.
std::string detailOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const PlatformError& error) {
        return error.detail();
    }
    return {};
}

// Waits in the kernel, as the program does, until the backend holds a received byte.
bool waitForByte(Uart& uart) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The backend is asked before its hint is, because a byte it already holds would not make the
    // descriptor readable. The poll result is ignored: byteReady decides, and the 100 ms limit
    // keeps a silent line from outlasting the deadline.
    while (!uart.byteReady()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        const WaitRequest hint = uart.waitHint(UartWatch::ReceivedByte, 0);
        pollfd entry{.fd = hint.fd, .events = POLLIN, .revents = 0};
        ::poll(&entry, 1, 100);
    }
    return true;
}

// The run includes NUL, carriage return, the interrupt character and XON and XOFF (0x11 and 0x13),
// which a terminal in cooked mode would swallow, translate or act on.
std::string allByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Gives a process number that was real and is now gone. The waitpid matters: an unreaped child
// stays as a zombie, and its number would still count as an existing process. The child leaves by
// _exit so that it does not run the test program's exit handlers or flush its buffers a second
// time.
pid_t deadProcessId() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// For a slave such as /dev/pts/5 this is the bare "5", the form in which lock file names and the
// sysfs folder use it.
std::string lastComponent(const std::string& path) {
    return fs::path(path).filename().string();
}

TEST(LineSettingsTermios, ShouldProgramSpeedFrameAndParity) {
    struct Case {
        LineSettings settings;
        speed_t speed;
        tcflag_t size;
        bool twoStopBits;
        tcflag_t parity;
    };
    // Parity is spread over three bits: PARENB turns it on, PARODD picks odd, and CMSPAR makes the
    // parity bit constant. With CMSPAR, PARODD gives mark and its absence gives space, so Mark
    // expects all three bits and Space two.
    constexpr std::array cases{
        Case{{9600, 7, Parity::Even, 2}, B9600, CS7, true, PARENB},
        Case{{300, 8, Parity::None, 1}, B300, CS8, false, 0},
        Case{{1200, 7, Parity::Odd, 1}, B1200, CS7, false, PARENB | PARODD},
        Case{{2400, 7, Parity::Mark, 1}, B2400, CS7, false, PARENB | CMSPAR | PARODD},
        Case{{4800, 6, Parity::Space, 2}, B4800, CS6, true, PARENB | CMSPAR},
        Case{{75, 5, Parity::None, 2}, B75, CS5, true, 0},
        Case{{19200, 8, Parity::Even, 1}, B19200, CS8, false, PARENB},
        Case{{110, 7, Parity::Even, 1}, B110, CS7, false, PARENB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.settings.baud << ' ' << c.settings.dataBits
                     << static_cast<char>(c.settings.parity) << c.settings.stopBits);
        // Start from every bit set, so a bit the settings do not ask for must be cleared.
        termios attributes{};
        attributes.c_cflag = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CREAD | CLOCAL;
        ::cfsetispeed(&attributes, B38400);
        ::cfsetospeed(&attributes, B38400);
        // The speeds set just before are B38400, which is in none of the rows, so a speed that
        // applyLineSettings failed to set in either direction shows up below.
        applyLineSettings(attributes, c.settings);
        EXPECT_EQ(::cfgetospeed(&attributes), c.speed);
        EXPECT_EQ(::cfgetispeed(&attributes), c.speed);
        EXPECT_EQ(attributes.c_cflag & CSIZE, c.size);
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(attributes.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        // These two bits are not part of the line settings. They were set at the start and must
        // survive, since without CREAD the receiver is off and without CLOCAL the carrier line
        // governs the port.
        EXPECT_EQ(attributes.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
    }
}

TEST(LineSettingsTermios, ShouldRejectSettingsTheLineCannotCarry) {
    // One fault to a row: a speed with no termios constant, a speed that has one but is refused
    // all the same, data bits just outside 5 to 8, stop bits just outside 1 to 2, and a parity
    // value that is none of the enumerators.
    constexpr std::array cases{
        LineSettings{1234, 7, Parity::Even, 2},
        LineSettings{38400, 8, Parity::None, 1},
        LineSettings{9600, 4, Parity::None, 1},
        LineSettings{9600, 9, Parity::None, 1},
        LineSettings{9600, 8, Parity::None, 0},
        LineSettings{9600, 8, Parity::None, 3},
        LineSettings{9600, 7, static_cast<Parity>('X'), 1},
    };
    for (const LineSettings& settings : cases) {
        SCOPED_TRACE(testing::Message()
                     << settings.baud << ' ' << settings.dataBits << ' '
                     << static_cast<char>(settings.parity) << ' ' << settings.stopBits);
        termios attributes{};
        EXPECT_EQ(errorCodeOf([&] { applyLineSettings(attributes, settings); }),
                  code::kBadFileName);
    }
}

// A pseudo-terminal keeps the speed, the stop bits and the parity kind; recent kernels force
// eight data bits and no parity on it, so those are checked on the termios above.
TEST(RealUart, ShouldPutTheDeviceInRawModeAndProgramTheLine) {
    struct Case {
        LineSettings settings;
        speed_t speed;
        bool twoStopBits;
        // Holds just CMSPAR and PARODD, so Even and None both expect 0 here and are not told apart
        // by this test.
        tcflag_t parityKind;
    };
    constexpr std::array cases{
        Case{{9600, 7, Parity::Even, 2}, B9600, true, 0},
        Case{{300, 8, Parity::None, 1}, B300, false, 0},
        Case{{1200, 7, Parity::Mark, 1}, B1200, false, CMSPAR | PARODD},
        Case{{2400, 7, Parity::Space, 2}, B2400, true, CMSPAR},
        Case{{4800, 5, Parity::Odd, 1}, B4800, false, PARODD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.baud);
        Pty pty;
        {
            // The device starts cooked, with both kinds of flow control on.
            Descriptor slave(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            // Each flag and control character is set to the opposite of what is checked after
            // configure, so a setting the backend forgets to touch is seen. The settings outlast
            // this descriptor because the open master keeps the terminal alive.
            termios cooked = pty.attributes();
            cooked.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INPCK;
            cooked.c_lflag |= ICANON | ECHO | ISIG;
            cooked.c_oflag |= OPOST;
            cooked.c_cflag |= CRTSCTS;
            cooked.c_cc[VMIN] = 0;
            cooked.c_cc[VTIME] = 5;
            ASSERT_EQ(::tcsetattr(slave.get(), TCSANOW, &cooked), 0);
        }
        const auto uart = openRealUart(pty.slavePath());
        uart->configure(c.settings);
        const termios attributes = pty.attributes();
        EXPECT_EQ(::cfgetospeed(&attributes), c.speed);
        EXPECT_EQ(::cfgetispeed(&attributes), c.speed);
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(attributes.c_cflag & (CMSPAR | PARODD), c.parityKind);
        // CLOCAL and CREAD must be on and CRTSCTS off. Hardware flow control left on would let the
        // kernel hold back output according to CTS by itself.
        EXPECT_EQ(attributes.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t{CLOCAL | CREAD});
        EXPECT_EQ(attributes.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK | ISTRIP), 0u);
        EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(attributes.c_oflag & OPOST, 0u);
        // With VMIN 1 and VTIME 0 a read returns once a byte is there and runs no timer. With VMIN
        // 0 an idle line could make a read return zero bytes, which is also what a hang-up looks
        // like.
        EXPECT_EQ(attributes.c_cc[VMIN], 1);
        EXPECT_EQ(attributes.c_cc[VTIME], 0);
    }
}

TEST(RealUart, ShouldPutTheOriginalLineSettingsBackWhenClosed) {
    Pty pty;
    const termios before = pty.attributes();
    {
        const auto uart = openRealUart(pty.slavePath());
        uart->configure({300, 8, Parity::Mark, 2});
        // Proves that the settings really changed while the device was open. Without this, the
        // comparison below would also pass for a backend that neither changed nor restored them.
        ASSERT_NE(pty.attributes().c_lflag, before.c_lflag);
    }
    // Read through the master after the backend has gone out of scope, so what is compared is the
    // state left behind by its close.
    const termios after = pty.attributes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
}

TEST(RealUart, ShouldCarryEveryByteValueUnchangedBothWays) {
    Pty pty;
    const auto uart = openRealUart(pty.slavePath());
    uart->configure({9600, 8, Parity::None, 1});
    const std::string bytes = allByteValues();

    pty.send(bytes);
    std::string received;
    // waitForByte comes before each readByte because readByte does not wait: on an empty line it
    // answers with the last byte again. A lost byte ends the loop by timeout and shows as a short
    // string.
    while (received.size() < bytes.size() && waitForByte(*uart))
        received.push_back(static_cast<char>(uart->readByte()));
    EXPECT_EQ(received, bytes);

    for (const char byte : bytes)
        uart->writeByte(static_cast<std::uint8_t>(byte));
    // The far end starts reading after all 256 bytes have been written, so they sit in the
    // kernel's queue until then.
    EXPECT_EQ(pty.receive(bytes.size()), bytes);
}

TEST(RealUart, ShouldKeepBytesThatArriveWhileOneIsHeldAndRepeatTheLastOne) {
    Pty pty;
    const auto uart = openRealUart(pty.slavePath());
    // There is no configure call in this test. The bytes sent below carry no newline and must
    // arrive anyway, so opening the device has to be enough to leave line-by-line input.
    EXPECT_FALSE(uart->byteReady());
    EXPECT_EQ(uart->readByte(), 0) << "nothing received yet";

    pty.send("AB");
    ASSERT_TRUE(waitForByte(*uart));
    EXPECT_TRUE(uart->byteReady()) << "asking again must not take the held byte";
    // These arrive while the backend still holds A, which it must hand out first. The loop stops
    // at five bytes rather than waiting out the full patience for a sixth.
    pty.send("CDE");
    std::string received;
    while (received.size() < 5 && waitForByte(*uart))
        received.push_back(static_cast<char>(uart->readByte()));
    EXPECT_EQ(received, "ABCDE");

    EXPECT_FALSE(uart->byteReady());
    // With nothing new received, readByte returns the last byte as often as it is asked, without
    // blocking or failing. Before the first byte that value is 0, as checked at the top.
    EXPECT_EQ(uart->readByte(), 'E');
    EXPECT_EQ(uart->readByte(), 'E');
}

// The byte cycle looks at the device again moments after a read that emptied the
// queue, and that look may skip its read; a look a while later, with no wait between (a key
// awaited on the terminal alone), must still see what came meanwhile.
TEST(RealUart, ShouldShowWhatCameAfterTheLastReadWhenLookedAtAWhileLater) {
    Pty pty;
    const auto uart = openRealUart(pty.slavePath());
    // Fetched while nothing is held, since waitHint gives -1 as soon as the backend has a byte.
    // Having the number early also lets the poll below wait without going through the backend.
    const int fd = uart->waitHint(UartWatch::ReceivedByte, 0).fd;
    ASSERT_GE(fd, 0);
    pty.send("AB");
    ASSERT_TRUE(waitForByte(*uart));
    EXPECT_EQ(uart->readByte(), 'A');
    EXPECT_EQ(uart->readByte(), 'B');

    pty.send("C");
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    // Makes sure C has reached the device before the backend is asked. The sleep that follows puts
    // the look outside the short span after a read in which the backend may answer without
    // reading.
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(uart->byteReady()) << "a look a while after the last read reads the device";
    EXPECT_EQ(uart->readByte(), 'C');
}

TEST(RealUart, ShouldSayHowToWaitForWhatIsWatched) {
    Pty pty;
    const auto uart = openRealUart(pty.slavePath());

    // No descriptor signals a change of the modem lines, so the hint names a time to look again.
    // The second argument is the present time in microseconds: given 1,000,000, the wake time must
    // be later than that and at most 20 ms away, 1,020,000.
    const WaitRequest modem = uart->waitHint(UartWatch::ModemLines, 1'000'000);
    EXPECT_EQ(modem.fd, -1);
    EXPECT_GT(modem.wakeAtUs, 1'000'000);
    EXPECT_LE(modem.wakeAtUs, 1'020'000);

    const WaitRequest idle = uart->waitHint(UartWatch::ReceivedByte, 1'000'000);
    ASSERT_GE(idle.fd, 0);
    // A wake time of -1 means no time limit: the descriptor alone ends this wait.
    EXPECT_EQ(idle.wakeAtUs, -1);
    pty.send("Q");
    pollfd entry{.fd = idle.fd, .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&entry, 1, 5000), 1) << "the descriptor wakes the wait for a byte";

    // byteReady moves Q from the kernel into the backend. From here on a poll on the descriptor
    // would sleep although a byte is waiting, which is why the next hint has to change.
    ASSERT_TRUE(uart->byteReady());
    const WaitRequest holding = uart->waitHint(UartWatch::ReceivedByte, 1'000'000);
    EXPECT_EQ(holding.fd, -1) << "a held byte leaves the descriptor quiet";
    EXPECT_EQ(holding.wakeAtUs, 1'000'000) << "so the wait must end at once";
}

// Writes through another descriptor of the same device, with nobody reading at the far end,
// until the kernel takes no more (and, when settling, until no room comes back either).
std::size_t fillOutputQueue(int slave, bool settle) {
    // Writes blocks of 512 bytes and adds up what the kernel really took, which may be less than a
    // block. The descriptor must be non-blocking: on a blocking one the write into a full queue
    // would hang instead of failing with EAGAIN.
    std::size_t total = 0;
    const std::string block(512, 'x');
    for (;;) {
        const ssize_t n = ::write(slave, block.data(), block.size());
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            continue;
        }
        // Without settle the first refusal ends the filling. With it, just a full queue is waited
        // on; another error returns the total at once.
        if (errno != EAGAIN || !settle)
            return total;
        // The kernel moves a pseudo-terminal's output on in a work item of its own, which a
        // loaded machine may run late: room that comes back within a second counts.
        pollfd entry{.fd = slave, .events = POLLOUT, .revents = 0};
        // A whole second without room counts as full. If room does appear, the loop writes into it
        // and then tests again.
        if (::poll(&entry, 1, 1000) == 0)
            return total;
    }
}

TEST(RealUart, ShouldWaitForRoomRatherThanDropAByte) {
    Pty pty;
    Descriptor slave(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(slave.get(), 0);
    const auto uart = openRealUart(pty.slavePath());
    // The backend shares this output queue with the other descriptor, so it finds the queue full
    // without having written a byte itself.
    const std::size_t queued = fillOutputQueue(slave.get(), false);
    ASSERT_GT(queued, 0u);

    std::string received;
    // The reader starts once the queue is full, and draining it makes the room that writeByte
    // waits for. The string belongs to this thread until the join, so it is not looked at before.
    std::thread farEnd([&] { received = pty.receive(queued + 3); });
    for (const char byte : std::string_view("END"))
        uart->writeByte(static_cast<std::uint8_t>(byte));
    farEnd.join();
    ASSERT_EQ(received.size(), queued + 3);
    // The filler comes out first and the backend's bytes follow in order. With 4096 bytes queued,
    // 4099 are expected, and those from position 4096 on must read END.
    EXPECT_EQ(received.substr(queued), "END");
}

TEST(RealUart, ShouldReportATransmitterThatTakesNothingAsADeviceTimeout) {
    Pty pty;
    Descriptor slave(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(slave.get(), 0);
    const auto uart = openRealUart(pty.slavePath());
    // Settling matters here: if the kernel moved some output on after the first refusal, writeByte
    // would find room and succeed, and no timeout would be seen.
    fillOutputQueue(slave.get(), true);
    EXPECT_EQ(errorCodeOf([&] { uart->writeByte('!'); }), code::kDeviceTimeout);
}

TEST(RealUart, ShouldReportAHangUpAsALostDevice) {
    struct Case {
        const char* name;
        void (*operation)(Uart&);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constexpr. The hint for the modem lines is in it too: although it offers no descriptor to
    // wait on, it must still notice that the device is gone.
    constexpr std::array cases{
        Case{"byteReady", [](Uart& uart) { uart.byteReady(); }},
        Case{"readByte", [](Uart& uart) { uart.readByte(); }},
        Case{"writeByte", [](Uart& uart) { uart.writeByte(6); }},
        Case{"waitHint for a byte", [](Uart& uart) { uart.waitHint(UartWatch::ReceivedByte, 0); }},
        Case{"waitHint for the lines", [](Uart& uart) { uart.waitHint(UartWatch::ModemLines, 0); }},
        Case{"modemStatus", [](Uart& uart) { uart.modemStatus(); }},
        Case{"setModemControl", [](Uart& uart) { uart.setModemControl(true, true); }},
        Case{"configure", [](Uart& uart) { uart.configure({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each row, since a hang-up cannot be undone.
        Pty pty;
        const auto uart = openRealUart(pty.slavePath());
        pty.hangUp();
        EXPECT_EQ(errorCodeOf([&] { c.operation(*uart); }), code::kDeviceIoError);
    }
}

TEST(RealUart, ShouldTakeALineWithoutModemSignalsAsAlwaysReady) {
    Pty pty;
    const auto uart = openRealUart(pty.slavePath());
    uart->setModemControl(true, false);
    // A pseudo-terminal has no modem lines to ask. The backend reports CTS and DSR as up, so a
    // caller waiting for them is not held for ever, and the setModemControl call before this
    // passes without an error.
    EXPECT_EQ(uart->modemStatus(), kModemCts | kModemDsr);
}

TEST(RealUart, ShouldReportPathsThatAreNoSerialDevice) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "not a tty";
    fs::create_directory(dir.path() / "directory");
    struct Case {
        std::string path;
        int code;
    };
    // Covers a missing file, a missing folder, a file used as a folder, a regular file, a folder,
    // a character device that is no terminal, and an empty path. The system reports these in
    // different ways, yet they must all come out as the same code.
    const std::vector<Case> cases{
        {(dir.path() / "absent").string(), code::kDeviceUnavailable},
        {(dir.path() / "absent-dir" / "ttyS0").string(), code::kDeviceUnavailable},
        {(dir.path() / "file" / "ttyS0").string(), code::kDeviceUnavailable},
        {(dir.path() / "file").string(), code::kDeviceUnavailable},
        {(dir.path() / "directory").string(), code::kDeviceUnavailable},
        {"/dev/null", code::kDeviceUnavailable},
        {"", code::kDeviceUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(errorCodeOf([&] { openRealUart(c.path); }), c.code);
    }
}

TEST(RealUart, ShouldRefuseADeviceItMayNotOpen) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any file whatever its permissions";
    TempDir dir;
    const fs::path locked = dir.path() / "locked";
    std::ofstream(locked) << "";
    fs::permissions(locked, fs::perms::none);
    // The file is no terminal either, but the refused open comes first, so the answer is about
    // permission rather than an unavailable device.
    EXPECT_EQ(errorCodeOf([&] { openRealUart(locked.string()); }), code::kPermissionDenied);
}

TEST(RealUart, ShouldRefuseADeviceThatIsAlreadyInUse) {
    struct Case {
        const char* name;
        bool flock;
        bool exclusive;
        bool byBackend;
    };
    constexpr std::array cases{
        Case{"flock by another opener", true, false, false},
        Case{"TIOCEXCL by another opener", false, true, false},
        Case{"open through the backend", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        // Open in the third row too, where it holds no lock. There it shows that a mere second
        // opener does not keep the backend out, since the first openRealUart has to succeed.
        Descriptor other(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_GE(other.get(), 0);
        if (c.flock) {
            // A flock belongs to the open file description, not to the process, so a second open
            // in the same process meets it just as another program's would.
            ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        }
        if (c.exclusive) {
            ASSERT_EQ(::ioctl(other.get(), TIOCEXCL), 0);
        }
        std::unique_ptr<Uart> first;
        if (c.byBackend)
            first = openRealUart(pty.slavePath());
        EXPECT_EQ(errorCodeOf([&] { openRealUart(pty.slavePath()); }), code::kPermissionDenied);
    }
}

TEST(RealUart, ShouldLetGoOfTheDeviceWhenClosed) {
    Pty pty;
    // Opened before the backend and kept open throughout. The exclusive mark sits on the terminal,
    // not on a descriptor, so with this one still open a mark the backend failed to clear would
    // remain visible.
    Descriptor other(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(other.get(), 0);
    openRealUart(pty.slavePath()).reset();
    int exclusive = -1;
    ASSERT_EQ(::ioctl(other.get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // Taking the lock without waiting proves that the backend's own is gone. It is released again
    // straight after, because the final open would otherwise be refused by this very lock.
    EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    ::flock(other.get(), LOCK_UN);
    EXPECT_NO_THROW(openRealUart(pty.slavePath()));
}

TEST(SerialLock, ShouldReadTheProcessIdInEitherForm) {
    const int binaryPid = 4321;
    const int negativePid = -7;
    struct Case {
        std::string bytes;
        long pid;
    };
    // A result of 0 means that no usable process number was found. The row "1234" is as long as a
    // binary int of four bytes and must still be read as text. The row of twenty nines exceeds
    // even a 64-bit long, and 2147483647 is the largest value an int holds.
    const std::vector<Case> cases{
        {"      1234\n", 1234},
        {"1234", 1234},
        {std::string(reinterpret_cast<const char*>(&binaryPid), sizeof binaryPid), 4321},
        {std::string(reinterpret_cast<const char*>(&negativePid), sizeof negativePid), 0},
        {"", 0},
        {"          \n", 0},
        {"99999999999999999999\n", 0},
        // One more than 2^32: counted in a 32-bit long it would come round to 1, a live process.
        {"4294967297\n", 0},
        {"2147483647\n", 2147483647},
        {"garbage here\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(lockFilePid(c.bytes), c.pid);
    }
}

TEST(SerialLock, ShouldRefuseADeviceLockedByALiveProcessUnderAnyOfItsNames) {
    enum class Opened { Device, Link };
    enum class LockName { Device, Link, Unrelated };
    enum class Content { AsciiLive, BinaryLive, AsciiDead, BinaryDead, AsciiOwn };
    struct Case {
        const char* name;
        Opened opened;
        LockName lockName;
        Content content;
        int code;
    };
    // A code of 0 means that the open goes through. A lock counts if its process is alive, whether
    // it is written under the name used to open or under that of the link's target. This process's
    // own number does not count, since such a file can be left over from an earlier process.
    constexpr std::array cases{
        Case{"ascii pid", Opened::Device, LockName::Device, Content::AsciiLive,
             code::kPermissionDenied},
        Case{"binary pid", Opened::Device, LockName::Device, Content::BinaryLive,
             code::kPermissionDenied},
        Case{"stale ascii", Opened::Device, LockName::Device, Content::AsciiDead, 0},
        Case{"stale binary", Opened::Device, LockName::Device, Content::BinaryDead, 0},
        Case{"by the link's name", Opened::Link, LockName::Link, Content::AsciiLive,
             code::kPermissionDenied},
        Case{"by the target's name", Opened::Link, LockName::Device, Content::AsciiLive,
             code::kPermissionDenied},
        Case{"another device's", Opened::Device, LockName::Unrelated, Content::AsciiLive, 0},
        Case{"an earlier process's with this one's number", Opened::Device, LockName::Device,
             Content::AsciiOwn, 0},
    };
    // The parent serves as the live owner: it outlasts the test's work here and has a number other
    // than this process's own.
    const pid_t live = ::getppid();
    const pid_t dead = deadProcessId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        TempDir dir;
        ScopedEnv lockDir("VOKITRA_LOCK_DIR", dir.path().string());
        const fs::path link = dir.path() / "ttyVOKITRA";
        fs::create_symlink(pty.slavePath(), link);

        const std::string lockName = c.lockName == LockName::Device ? lastComponent(pty.slavePath())
                                     : c.lockName == LockName::Link ? link.filename().string()
                                                                    : "ttyS9";
        const bool liveOwner = c.content == Content::AsciiLive || c.content == Content::BinaryLive;
        const int pid = c.content == Content::AsciiOwn ? ::getpid() : liveOwner ? live : dead;
        std::ofstream lock(dir.path() / ("LCK.." + lockName), std::ios::binary);
        // The text form pads the number to ten characters and ends in a newline: 1234 becomes six
        // spaces, the digits and the newline, 11 bytes. The binary form is the raw int in the
        // machine's byte order.
        if (c.content != Content::BinaryLive && c.content != Content::BinaryDead)
            lock << std::string(10 - std::to_string(pid).size(), ' ') << pid << '\n';
        else
            lock.write(reinterpret_cast<const char*>(&pid), sizeof pid);
        // Closing flushes the text to disk; until then the backend could find an empty lock file.
        lock.close();

        const std::string path = c.opened == Opened::Link ? link.string() : pty.slavePath();
        EXPECT_EQ(errorCodeOf([&] { openRealUart(path); }), c.code);
        // Who holds it, so that the user is not sent to the device's permissions.
        if (liveOwner && c.code != 0) {
            // The message starts with the path as it was given, even if that is the link, and ends
            // with the lock file that was found, which may carry the target's name.
            EXPECT_EQ(detailOf([&] { openRealUart(path); }),
                      path + " is in use by process " + std::to_string(live) + " (" +
                          (dir.path() / ("LCK.." + lockName)).string() + ")");
        }
    }
}

TEST(SerialPortTable, ShouldPreferTheCommandLineThenTheEnvironmentThenTheDefault) {
    struct Case {
        int com;
        std::string override;
        std::optional<std::string> value;
        std::string console;
        std::string target; // empty: error 68
    };
    // An explicit choice may name the console; just the built-in default is refused for it. An
    // environment variable that is set but empty is an error and does not fall back to the
    // default, while a command-line value wins over it even then. For COM2, a console on ttyS0
    // does not matter.
    const std::vector<Case> cases{
        {1, "", std::nullopt, "tty0", "/dev/ttyS0"},
        {1, "", std::nullopt, "tty0 ttyS0", ""},
        {1, "", "/dev/ttyS0", "ttyS0", "/dev/ttyS0"},
        {1, "/dev/ttyS0", std::nullopt, "ttyS0", "/dev/ttyS0"},
        {1, "", "", "", ""},
        {1, "", "/dev/ttyUSB0", "", "/dev/ttyUSB0"},
        {1, "sim:a.mem", "/dev/ttyUSB0", "", "sim:a.mem"},
        {1, "sim:a.mem", "", "", "sim:a.mem"},
        {2, "", std::nullopt, "ttyS0", "/dev/ttyS1"},
        {2, "", "sim:demo.mem?dsr=off", "", "sim:demo.mem?dsr=off"},
        {2, "/dev/pts/3", std::nullopt, "", "/dev/pts/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "COM" << c.com << " [" << c.override << "] "
                                        << c.value.value_or("(unset)") << " console " << c.console);
        TempDir sysfs;
        fs::create_directories(sysfs.path() / "class/tty/console");
        std::ofstream(sysfs.path() / "class/tty/console/active") << c.console << "\n";
        // A sysfs tree of the test's own keeps the machine's real console out of the results.
        ScopedEnv root("VOKITRA_SYSFS", sysfs.path().string());
        // The variable of the port not under test is given no value, so a setting in the
        // surrounding environment cannot slip in.
        ScopedEnv com1("VOKITRA_COM1", c.com == 1 ? c.value : std::nullopt);
        ScopedEnv com2("VOKITRA_COM2", c.com == 2 ? c.value : std::nullopt);
        if (c.target.empty())
            EXPECT_EQ(errorCodeOf([&] { serialPortTarget(c.com, c.override); }),
                      code::kDeviceUnavailable);
        else
            EXPECT_EQ(serialPortTarget(c.com, c.override), c.target);
    }
    // There are two ports, so a third number has no default to fall back on.
    EXPECT_EQ(errorCodeOf([] { serialPortTarget(3); }), code::kDeviceUnavailable);
}

// The built-in defaults are device nodes like any other, looked for where VOKITRA_DEV says: a
// test's own folder, so that the console's refusal is tried without the machine's console.
TEST(SerialPortTable, ShouldRefuseTheSystemConsoleAsTheDefaultAndSayWhatToName) {
    TempDir root;
    fs::create_directories(root.path() / "sys/class/tty/console");
    std::ofstream(root.path() / "sys/class/tty/console/active") << "tty0 ttyS0\n";
    ScopedEnv sysfs("VOKITRA_SYSFS", (root.path() / "sys").string());
    // The dev folder is not created and holds no nodes, so both answers below come from names
    // alone: ttyS0 is listed as a console, ttyS1 is not.
    ScopedEnv dev("VOKITRA_DEV", (root.path() / "dev").string());
    ScopedEnv com1("VOKITRA_COM1", std::nullopt);
    ScopedEnv com2("VOKITRA_COM2", std::nullopt);
    const std::string console = (root.path() / "dev/ttyS0").string();
    EXPECT_EQ(detailOf([] { serialPortTarget(1); }),
              console + " is the system console; name the collector's port with --com1 DEV or "
                        "VOKITRA_COM1");
    EXPECT_EQ(serialPortTarget(2), (root.path() / "dev/ttyS1").string());
}

TEST(SerialLock, ShouldNameADeviceAsOtherProgramsDo) {
    TempDir dir;
    Pty pty;
    const fs::path link = dir.path() / "ttyLINK";
    fs::create_symlink(pty.slavePath(), link);
    const std::string number = lastComponent(pty.slavePath());
    struct Case {
        std::string path;
        std::vector<std::string> names;
    };
    // The last path component comes first, then the path below /dev with its slashes turned into
    // underscores, left out where the two are equal, as for ttyUSB0. A link adds its target's
    // names after its own: with a target of /dev/pts/5 the list is ttyLINK, 5, pts_5.
    const std::vector<Case> cases{
        {"/dev/ttyUSB0", {"ttyUSB0"}},
        {pty.slavePath(), {number, "pts_" + number}},
        {"/dev/serial/by-id/usb-X-if00", {"usb-X-if00", "serial_by-id_usb-X-if00"}},
        {link.string(), {"ttyLINK", number, "pts_" + number}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(serialLockNames(c.path), c.names);
    }
}

TEST(SerialLock, ShouldHoldItsOwnLockFilesUnderBothNamesWhileTheDeviceIsOpen) {
    Pty pty;
    TempDir dir;
    ScopedEnv lockDir("VOKITRA_LOCK_DIR", dir.path().string());
    const std::string number = lastComponent(pty.slavePath());
    const fs::path shortName = dir.path() / ("LCK.." + number);
    const fs::path longName = dir.path() / ("LCK..pts_" + number);
    // A stale lock of a process that is gone is replaced.
    std::ofstream(longName) << std::setw(10) << deadProcessId() << '\n';
    std::ostringstream ours;
    // The width applies to the number alone, not to the newline after it, so the file is 11 bytes
    // long whatever the number's length.
    ours << std::setw(10) << ::getpid() << '\n';
    {
        const auto uart = openRealUart(pty.slavePath());
        std::ifstream shortLock(shortName);
        std::ifstream longLock(longName);
        // Read while the device is open, because closing it removes both files.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(shortLock), {}), ours.str());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(longLock), {}), ours.str());
        EXPECT_EQ(ours.str().size(), 11u);
    }
    EXPECT_FALSE(fs::exists(shortName));
    EXPECT_FALSE(fs::exists(longName));
    // Looks at the whole folder, so that a helper file left behind under some other name would be
    // noticed as well.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Another program's live lock under the subfolder name keeps the device closed.
    std::ofstream(longName) << std::setw(10) << ::getppid() << '\n';
    EXPECT_EQ(errorCodeOf([&] { openRealUart(pty.slavePath()); }), code::kPermissionDenied);
    // The conflict is under the long name while the short one is free. A refused open must not
    // leave its own lock under the free name, or it would mark the device as taken by this
    // process.
    EXPECT_FALSE(fs::exists(shortName));
}

TEST(SerialLock, ShouldGoOnWithoutLockFilesWhereTheDirectoryRefusesThem) {
    Pty pty;
    TempDir dir;
    // The folder does not exist, so no lock file can be made in it. That alone must not keep the
    // device from opening and carrying data.
    ScopedEnv lockDir("VOKITRA_LOCK_DIR", (dir.path() / "absent").string());
    const auto uart = openRealUart(pty.slavePath());
    uart->writeByte('x');
    EXPECT_EQ(pty.receive(1), "x");
}

// An exit status of -1 covers a probe that could not be started and one that was ended by a
// signal, so comparing with 0 catches both.
struct ProbeResult {
    int exitStatus = -1;
    std::string output;
};

// Runs the probe on device with fake modem lines; lineArguments are its DTR RTS pairs, extra
// more environment entries for the preloaded library.
ProbeResult runModemProbe(const std::string& device, const fs::path& linesFile,
                          std::vector<std::string> lineArguments,
                          const std::vector<std::string>& extra = {}) {
    // The environment is copied without an inherited preload or fake-line setting, as two entries
    // with the same name would leave it open which one the child takes.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("VOKITRA_FAKE_"))
            environment.emplace_back(text);
    }
    environment.push_back("LD_PRELOAD=" +
                          testing_support::fakeModemPreload(VOKITRA_FAKE_MODEM_LIBRARY));
    environment.push_back("VOKITRA_FAKE_MODEM=" + linesFile.string());
    environment.insert(environment.end(), extra.begin(), extra.end());
    // The pointers lead into the strings themselves, so they are collected once the list is
    // complete; adding an entry later could move the strings and leave the pointers dangling. Both
    // this array and argv must end in a null pointer.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = VOKITRA_MODEM_PROBE;
    std::string deviceText = device;
    std::vector<char*> argv{program.data(), deviceText.data()};
    for (std::string& argument : lineArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::array<int, 2> pipeEnds{};
    // Both ends close on exec. The duplicate made on standard output does not inherit that mark,
    // so it is the child's one way to the pipe.
    if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent's write end is closed by now. While it stayed open, the reading loop below would
    // not see the end of the output even after the child had exited.
    Descriptor output(pipeEnds[0]);
    if (spawned != 0)
        return {};

    ProbeResult result;
    std::array<char, 256> buffer{};
    ssize_t n;
    // The output is read to its end before the child is waited for. In the other order, a child
    // that filled the pipe would block on its write while the parent waited for its exit.
    while ((n = ::read(output.get(), buffer.data(), buffer.size())) > 0)
        result.output.append(buffer.data(), static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int readLines(const fs::path& file) {
    std::ifstream in(file);
    // A missing or empty file leaves -1 in place, which matches none of the values the tests
    // write.
    int lines = -1;
    in >> lines;
    return lines;
}

TEST(RealUartModemLines, ShouldDriveDtrAndRtsTogetherAndReadCtsAndDsr) {
    struct Case {
        const char* name;
        int linesBefore;
        bool dtr;
        bool rts;
        int linesAfter;
        std::uint8_t status;
    };
    // The file's DTR and RTS bits must end up as asked, while the input bits stay as they were. In
    // the last row CTS, carrier and ring remain in the file, but the status returned holds CTS
    // alone.
    constexpr std::array cases{
        Case{"DTR on RTS off, as the kernel left both on", TIOCM_DTR | TIOCM_RTS, true, false,
             TIOCM_DTR, 0},
        Case{"both on, the device ready", TIOCM_DSR | TIOCM_CTS, true, true,
             TIOCM_DTR | TIOCM_RTS | TIOCM_DSR | TIOCM_CTS, kModemCts | kModemDsr},
        Case{"both off, DSR still up", TIOCM_DTR | TIOCM_RTS | TIOCM_DSR, false, false, TIOCM_DSR,
             kModemDsr},
        Case{"CTS alone; carrier and ring are not reported", TIOCM_CTS | TIOCM_CD | TIOCM_RI, true,
             false, TIOCM_DTR | TIOCM_CTS | TIOCM_CD | TIOCM_RI, kModemCts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        TempDir dir;
        const fs::path lines = dir.path() / "lines";
        std::ofstream(lines) << c.linesBefore << '\n';
        // The probe is a process of its own because a preloaded library takes effect when a
        // program starts.
        const ProbeResult result =
            runModemProbe(pty.slavePath(), lines, {c.dtr ? "1" : "0", c.rts ? "1" : "0"});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(readLines(lines), c.linesAfter);
        EXPECT_EQ(result.output, std::to_string(c.status) + "\n");
    }
}

TEST(RealUartModemLines, ShouldWriteEachChangeWithOneIoctlFromTheStateItLastWrote) {
    Pty pty;
    TempDir dir;
    const fs::path lines = dir.path() / "lines";
    const fs::path trace = dir.path() / "trace";
    std::ofstream(lines) << (TIOCM_DTR | TIOCM_RTS | TIOCM_DSR) << '\n';
    // The arguments form three pairs: both on, DTR alone, both off. The first pair equals the
    // state found at open and is written all the same. Setting both lines in a single call also
    // leaves no moment in which one has changed and the other has not.
    const ProbeResult result = runModemProbe(pty.slavePath(), lines, {"1", "1", "1", "0", "0", "0"},
                                             {"VOKITRA_FAKE_TRACE=" + trace.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The lines are read once at open; then each write is a single TIOCMSET, and only the
    // status read asks the device again.
    EXPECT_EQ(readText(trace), "TIOCMGET " + std::to_string(TIOCM_DTR | TIOCM_RTS | TIOCM_DSR) +
                                   "\nTIOCMSET " + std::to_string(TIOCM_DTR | TIOCM_RTS) +
                                   "\nTIOCMSET " + std::to_string(TIOCM_DTR) + "\nTIOCMSET 0\n" +
                                   "TIOCMGET " + std::to_string(TIOCM_DSR) + "\n");
}

TEST(RealUartLowLatency, ShouldAskTheDriverForLowLatencyAndGiveTheOldFlagsBack) {
    struct Case {
        const char* name;
        int flagsBefore;
        std::string serialTrace;
    };
    // A flag that has nothing to do with latency. It must appear in both writes, showing that the
    // driver's other flags are carried along rather than overwritten.
    const int other = ASYNC_SKIP_TEST;
    // In the first row the flags are read, written with low latency added, then written back as
    // found. In the second the wish is already met, so there is no write at open and none at
    // close.
    const std::vector<Case> cases{
        {"set at open, cleared at close", other,
         "TIOCGSERIAL " + std::to_string(other) + "\nTIOCSSERIAL " +
             std::to_string(other | ASYNC_LOW_LATENCY) + "\nTIOCSSERIAL " + std::to_string(other) +
             "\n"},
        {"already on: left alone", ASYNC_LOW_LATENCY,
         "TIOCGSERIAL " + std::to_string(ASYNC_LOW_LATENCY) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        TempDir dir;
        const fs::path lines = dir.path() / "lines";
        const fs::path serial = dir.path() / "serial";
        const fs::path trace = dir.path() / "trace";
        std::ofstream(lines) << TIOCM_DSR << '\n';
        std::ofstream(serial) << c.flagsBefore << '\n';
        const ProbeResult result = runModemProbe(
            pty.slavePath(), lines, {"1", "0"},
            {"VOKITRA_FAKE_TRACE=" + trace.string(), "VOKITRA_FAKE_SERIAL=" + serial.string()});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        std::string serialLines;
        std::istringstream traced(readText(trace));
        // The trace also holds the modem line calls. Keeping the lines with SERIAL in their name
        // leaves this test independent of those.
        for (std::string line; std::getline(traced, line);)
            if (line.find("SERIAL") != std::string::npos)
                serialLines += line + "\n";
        EXPECT_EQ(serialLines, c.serialTrace);
        EXPECT_EQ(readLines(serial), c.flagsBefore);
    }
}

// The receive trigger a UART's driver offers in sysfs, on a small sysfs of the test's own whose
// tty is the pseudo-terminal the backend opens.
class RealUartReceiveTrigger : public ::testing::Test {
protected:
    // The folder carries the slave's last component, so a terminal at /dev/pts/5 has its attribute
    // at class/tty/5/rx_trig_bytes below the test's sysfs.
    fs::path attribute() const {
        return sysfs.path() / "class/tty" / lastComponent(pty.slavePath()) / "rx_trig_bytes";
    }
    std::string trigger() const {
        std::string text = readText(attribute());
        return text.substr(0, text.find('\n'));
    }
    // The diagnostics log of opening the device and of using it a little.
    std::string openAndUse(const std::function<void()>& whileOpen) const {
        const std::string logPath = (sysfs.path() / "log").string();
        // An empty string from start means that the log could be opened.
        EXPECT_EQ(diagnostics::start(logPath, " test"), "");
        {
            const auto uart = openRealUart(pty.slavePath());
            whileOpen();
            // One byte is sent in every test of this group, so the port is shown to work whether
            // the trigger was lowered, absent or refused.
            uart->writeByte('x');
            EXPECT_EQ(pty.receive(1), "x");
        }
        // Stopped after the port has been closed, so that messages from closing are in the log as
        // well, and before the file is read back.
        diagnostics::stop();
        return readText(logPath);
    }

    Pty pty;
    // Declared before the variable below, which takes its path from it. Destruction runs the other
    // way round, so the variable is put back before the folder goes.
    TempDir sysfs;
    ScopedEnv root{"VOKITRA_SYSFS", sysfs.path().string()};
};

TEST_F(RealUartReceiveTrigger, ShouldHoldOneByteWhileItHasThePortAndPutBackWhatItFound) {
    struct Case {
        const char* before;
        const char* logged;
    };
    // The last row already holds 1, so the log states the value and reports no lowering.
    constexpr std::array cases{
        Case{"8", "receive trigger lowered from 8 bytes to 1"},
        Case{"14", "receive trigger lowered from 14 bytes to 1"},
        Case{"1", "receive trigger 1 byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        fs::create_directories(attribute().parent_path());
        std::ofstream(attribute()) << c.before << '\n';
        // The callback runs while the port is open and must see 1; the next check runs after
        // closing and must see the value that was there before.
        const std::string log = openAndUse([&] { EXPECT_EQ(trigger(), "1"); });
        EXPECT_EQ(trigger(), c.before);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST_F(RealUartReceiveTrigger, ShouldLeaveADeviceWithoutATriggerAlone) {
    const std::string log = openAndUse([] {});
    EXPECT_EQ(log.find("receive trigger"), std::string::npos) << log;
    // Opening a file for writing can create it, so this makes sure that the backend did not add an
    // attribute the driver does not offer.
    EXPECT_FALSE(fs::exists(attribute()));
}

// The program's users are no root, and the attribute is root's to write. A read-only attribute
// of the machine's own sysfs refuses even root, as rx_trig_bytes refuses them.
TEST_F(RealUartReceiveTrigger, ShouldGoOnAndSayWhatItCostsWhereItMayNotLowerIt) {
    const fs::path readOnly = "/sys/devices/system/cpu/kernel_max";
    const std::string found = readText(readOnly);
    // A value of 1 or less would leave nothing to lower, and the refusal could not be seen.
    if (found.empty() || std::atoi(found.c_str()) <= 1)
        GTEST_SKIP() << "no read-only number above one at " << readOnly;
    fs::create_directories(attribute().parent_path());
    fs::create_symlink(readOnly, attribute());
    const std::string log = openAndUse([] {});
    EXPECT_EQ(readText(readOnly), found);
    // The value is quoted without its newline: a file holding 8191 gives "receive trigger left at
    // 8191 bytes (rx_trig_bytes: ". The system's reason comes next and is not compared.
    const std::string refused =
        "receive trigger left at " + found.substr(0, found.find('\n')) + " bytes (rx_trig_bytes: ";
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_NE(log.find("a udev rule that sets rx_trig_bytes to 1"), std::string::npos) << log;
}

} // namespace
} // namespace ports
