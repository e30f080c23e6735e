// The network serial port client against two port servers that are not ours: the example server
// shipped with python3-serial (on its loop:// port and on a pseudo-terminal) and ser2net (on a
// pseudo-terminal). Line settings, modem-control lines and every byte value are checked where
// they arrive: on the pseudo-terminal, in the preloaded modem lines, or in the server's answers.
//
// Two quirks shape the checks. A pseudo-terminal has no modem lines, so the servers get them
// from the preloaded stand-in. And the kernel keeps a pseudo-terminal at eight data bits without
// a parity-enable bit (it keeps the speed, the stop bits, PARODD and CMSPAR), so the data size
// is read from the answers, and the parity from PARODD and CMSPAR.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_error.h"
#include "ports/rfc2217_uart.h"
#include "preload/lines_file.h"
#include "support/private_network.h"
#include "support/scratch.h"

extern char** environ;

namespace ports {

using namespace platform;
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPythonServer = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";
constexpr const char* kSer2net = "/usr/sbin/ser2net";

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

using Scratch = testing_support::TempDir;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The far end of the line the server serves: the test reads and writes the master.
class Pty {
public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        std::array<char, 128> name{};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name.data(), name.size()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slavePath_ = name.data();
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() { ::close(master_); }

    const std::string& slavePath() const { return slavePath_; }

    termios slaveAttributes() const {
        termios attributes{};
        const int fd = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::tcgetattr(fd, &attributes);
        ::close(fd);
        return attributes;
    }

    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    std::string receive(std::size_t count) const {
        std::string bytes;
        const auto end = Clock::now() + 5s;
        while (bytes.size() < count && Clock::now() < end) {
            pollfd entry{.fd = master_, .events = POLLIN, .revents = 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    int master_;
    std::string slavePath_;
};

// A server process, its output in a file, ended when the case ends.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  const fs::path& output)
        : output_(output) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (!std::string_view(*e).starts_with("LD_PRELOAD="))
                env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int failed =
            ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string output() const { return readText(output_); }

private:
    pid_t pid_ = -1;
    fs::path output_;
};

// Connects once the server listens.
std::unique_ptr<Rfc2217Uart> connectWhenUp(const std::string& address, const ServerProcess& s) {
    const auto end = Clock::now() + 10s;
    for (;;) {
        try {
            return std::make_unique<Rfc2217Uart>(address);
        } catch (const PlatformError& e) {
            if (Clock::now() >= end) {
                ADD_FAILURE() << e.what() << "\nthe server said:\n" << s.output();
                return nullptr;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
}

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The modem lines the preloaded stand-in gives the served pseudo-terminal.
class ModemLines {
public:
    explicit ModemLines(fs::path file) : file_(std::move(file)) { setInputs(0); }
    // The lines the server reads; those it drives stay as it set them, whenever it sets them.
    void setInputs(int lines) const { fake_modem::setInputLines(file_.c_str(), lines); }
    int get() const {
        fake_modem::LineWords words{};
        return fake_modem::readLines(file_.c_str(), words) ? words[0] : -1;
    }
    std::vector<std::string> environment() const {
        return {std::string("LD_PRELOAD=") + VOKITRA_PLAIN_FAKE_MODEM_LIBRARY,
                "VOKITRA_FAKE_MODEM=" + file_.string()};
    }

private:
    fs::path file_;
};

// Reads whatever arrives until count bytes came or a few seconds passed.
std::string receiveFrom(Uart& uart, std::size_t count) {
    std::string got;
    const auto end = Clock::now() + 5s;
    while (got.size() < count && Clock::now() < end) {
        while (got.size() < count && uart.byteReady())
            got.push_back(static_cast<char>(uart.readByte()));
        const WaitRequest wait = uart.waitHint(UartWatch::ReceivedByte, 0);
        pollfd entry{.fd = wait.fd, .events = POLLIN, .revents = 0};
        if (wait.fd >= 0)
            ::poll(&entry, 1, 50);
    }
    return got;
}

std::string everyByteValue() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    return bytes;
}

void sendAllBytes(Uart& uart, const std::string& bytes) {
    for (const char b : bytes)
        uart.writeByte(static_cast<std::uint8_t>(b));
}

// A modem-state notification reaches modemStatus.
bool seesLines(Uart& uart, std::uint8_t expected) {
    return waitUntil([&] { return uart.modemStatus() == expected; }, 5s);
}

struct LineCase {
    LineSettings line;
    speed_t speed;
    tcflag_t oddAndStick; // what the pseudo-terminal keeps of the parity
};

const std::vector<LineCase> kLineCases{
    {{.baud = 9600, .dataBits = 7, .parity = Parity::Even, .stopBits = 2}, B9600, 0},
    {{.baud = 300, .dataBits = 8, .parity = Parity::None, .stopBits = 1}, B300, 0},
    {{.baud = 1200, .dataBits = 7, .parity = Parity::Odd, .stopBits = 1}, B1200, PARODD},
    {{.baud = 2400, .dataBits = 7, .parity = Parity::Mark, .stopBits = 2}, B2400, PARODD | CMSPAR},
    {{.baud = 4800, .dataBits = 8, .parity = Parity::Space, .stopBits = 1}, B4800, CMSPAR},
};

void expectAnswersMatch(const Rfc2217Uart& uart, const LineSettings& line) {
    using rfc2217::Command;
    const auto answer = [&](Command c) { return uart.lastAnswer(c).value_or(rfc2217::Bytes{}); };
    EXPECT_EQ(rfc2217::readBigEndian32(answer(Command::SetBaudrate)),
              static_cast<std::uint32_t>(line.baud));
    EXPECT_EQ(answer(Command::SetDatasize), rfc2217::Bytes{std::uint8_t(line.dataBits)});
    EXPECT_EQ(answer(Command::SetParity), rfc2217::Bytes{rfc2217::parityValue(line.parity)});
    EXPECT_EQ(answer(Command::SetStopsize), rfc2217::Bytes{std::uint8_t(line.stopBits)});
}

// Settings are answered asynchronously: wait until the answers reflect the last configure.
bool answered(Rfc2217Uart& uart, const LineSettings& line) {
    using rfc2217::Command;
    return waitUntil([&] {
        uart.modemStatus(); // takes what arrived
        const auto stop = uart.lastAnswer(Command::SetStopsize);
        const auto parity = uart.lastAnswer(Command::SetParity);
        const auto baud = uart.lastAnswer(Command::SetBaudrate);
        return stop && parity && baud && *stop == rfc2217::Bytes{std::uint8_t(line.stopBits)} &&
               *parity == rfc2217::Bytes{rfc2217::parityValue(line.parity)} &&
               rfc2217::readBigEndian32(*baud) == static_cast<std::uint32_t>(line.baud);
    });
}

// Programs the line and waits for the server to answer it, then checks every answer.
::testing::AssertionResult configured(Rfc2217Uart& uart, const LineSettings& line,
                                      const ServerProcess& server) {
    uart.configure(line);
    if (!answered(uart, line))
        return ::testing::AssertionFailure() << "the settings were not answered; the server said:\n"
                                             << server.output();
    expectAnswersMatch(uart, line);
    return ::testing::AssertionSuccess();
}

bool available(const char* path, std::string& why) {
    if (::access(path, X_OK) == 0 || ::access(path, R_OK) == 0)
        return true;
    why = std::string(path) + " is not installed (scripts/bootstrap installs it)";
    return false;
}

TEST(Rfc2217Interop, ShouldProgramEveryFrameAndCarryEveryByteThroughPythonSerialsLoopPort) {
    std::string why;
    if (!available(kPython, why) || !available(kPythonServer, why) ||
        !testing_support::enterPrivateNetwork(why))
        GTEST_SKIP() << why;
    Scratch scratch;
    // It binds every interface: only this process's private network sees it.
    ServerProcess server({kPython, kPythonServer, "-p", "2217", "loop://"}, {},
                         scratch / "server.out");
    auto uart = connectWhenUp("127.0.0.1:2217", server);
    ASSERT_TRUE(uart);
    EXPECT_TRUE(uart->binaryBothWays());
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.line.baud);
        ASSERT_TRUE(configured(*uart, c.line, server));
    }
    uart->setModemControl(true, false);
    uart->setModemControl(true, true);
    uart->waitHint(UartWatch::ModemLines, 0);
    EXPECT_TRUE(waitUntil([&] {
        uart->modemStatus();
        return uart->lastAnswer(rfc2217::Command::SetControl) == rfc2217::Bytes{11};
    })) << "RTS on answered";
    // The loop port sends back what it is sent: every value both ways, 255 included.
    const std::string bytes = everyByteValue() + everyByteValue();
    sendAllBytes(*uart, bytes);
    EXPECT_EQ(receiveFrom(*uart, bytes.size()), bytes);
}

class PtyServers : public ::testing::Test {
protected:
    void SetUp() override { lines = std::make_unique<ModemLines>(scratch / "lines"); }

    // Connects and checks what every served line carries: DTR and RTS in the preloaded lines,
    // DSR and CTS in notifications, and every byte value both ways.
    void checkLinesAndData(Rfc2217Uart& uart) {
        // The changes go out when the caller next waits, as the program always does.
        const auto setLines = [&](bool dtr, bool rts) {
            uart.setModemControl(dtr, rts);
            uart.waitHint(UartWatch::ModemLines, 0);
        };
        setLines(true, false);
        EXPECT_TRUE(waitUntil([&] {
            return (lines->get() & (TIOCM_DTR | TIOCM_RTS)) == TIOCM_DTR;
        })) << "DTR on, RTS off: "
            << lines->get();
        setLines(false, true);
        EXPECT_TRUE(waitUntil([&] {
            return (lines->get() & (TIOCM_DTR | TIOCM_RTS)) == TIOCM_RTS;
        })) << "DTR off, RTS on: "
            << lines->get();
        setLines(true, true);
        EXPECT_TRUE(waitUntil([&] {
            return (lines->get() & (TIOCM_DTR | TIOCM_RTS)) == (TIOCM_DTR | TIOCM_RTS);
        })) << "both on: "
            << lines->get();

        lines->setInputs(TIOCM_DSR);
        EXPECT_TRUE(seesLines(uart, kModemDsr)) << "DSR on, CTS off";
        lines->setInputs(TIOCM_CTS);
        EXPECT_TRUE(seesLines(uart, kModemCts)) << "CTS on, DSR off";

        const std::string bytes = everyByteValue();
        sendAllBytes(uart, bytes);
        EXPECT_EQ(pty.receive(bytes.size()), bytes);
        pty.send(bytes);
        EXPECT_EQ(receiveFrom(uart, bytes.size()), bytes);
    }

    // The server programs the device in its own time: wait for the whole frame, then say
    // what differs.
    void expectOnPty(const LineCase& c) {
        const auto matches = [&] {
            attributes = pty.slaveAttributes();
            return ::cfgetospeed(&attributes) == c.speed &&
                   ((attributes.c_cflag & CSTOPB) != 0) == (c.line.stopBits == 2) &&
                   (attributes.c_cflag & (PARODD | CMSPAR)) == c.oddAndStick;
        };
        waitUntil(matches);
        EXPECT_EQ(::cfgetospeed(&attributes), c.speed);
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, c.line.stopBits == 2);
        EXPECT_EQ(attributes.c_cflag & (PARODD | CMSPAR), c.oddAndStick);
    }

    Scratch scratch;
    Pty pty;
    std::unique_ptr<ModemLines> lines;
    termios attributes{};
};

TEST_F(PtyServers, ShouldDriveAPseudoTerminalThroughPythonSerialsServer) {
    std::string why;
    if (!available(kPython, why) || !available(kPythonServer, why) ||
        !testing_support::enterPrivateNetwork(why))
        GTEST_SKIP() << why;
    ServerProcess server({kPython, kPythonServer, "-p", "2217", pty.slavePath()},
                         lines->environment(), scratch / "server.out");
    auto uart = connectWhenUp("127.0.0.1:2217", server);
    ASSERT_TRUE(uart);
    // This server reprograms the device for each command, and stops serving when the kernel
    // refuses a change the pseudo-terminal cannot make (parity, a data size below eight): one
    // frame the pseudo-terminal carries whole.
    const LineCase frame{
        {.baud = 2400, .dataBits = 8, .parity = Parity::None, .stopBits = 2}, B2400, 0};
    ASSERT_TRUE(configured(*uart, frame.line, server));
    expectOnPty(frame);
    checkLinesAndData(*uart);
}

TEST_F(PtyServers, ShouldDriveAPseudoTerminalThroughSer2net) {
    std::string why;
    if (!available(kSer2net, why) || !testing_support::enterPrivateNetwork(why))
        GTEST_SKIP() << why;
    const int port = freeLoopbackPort();
    writeText(scratch / "ser2net.yaml", "connection: &collector\n"
                                        "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                            std::to_string(port) +
                                            "\n"
                                            "  connector: serialdev," +
                                            pty.slavePath() + ",9600n81,local\n");
    ServerProcess server({kSer2net, "-n", "-d", "-c", (scratch / "ser2net.yaml").string()},
                         lines->environment(), scratch / "server.out");
    auto uart = connectWhenUp("127.0.0.1:" + std::to_string(port), server);
    ASSERT_TRUE(uart);
    EXPECT_TRUE(uart->binaryBothWays());
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.line.baud);
        ASSERT_TRUE(configured(*uart, c.line, server));
        expectOnPty(c);
    }
    checkLinesAndData(*uart);
}

} // namespace
} // namespace ports
