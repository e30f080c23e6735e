// Tests of the network serial port client against a scripted port server on loopback: what
// goes on the wire, what the client believes, and how failures are reported.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "ports/rfc2217.h"
#include "ports/rfc2217_uart.h"
#include "support/private_network.h"

namespace ports {

using namespace platform;
namespace {

using rfc2217::Bytes;

// A port server that runs one script on the first connection, in a thread of its own.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(int client)> script) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                script(client);
                ::close(client);
            }
        });
    }
    ~ScriptedServer() {
        join();
        ::close(listener_);
    }
    // Waits for the script to end; a script still waiting for a client is given up.
    void join() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

void sendBytes(int fd, const Bytes& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Reads into wire until it holds needle (or a few seconds pass, or the client goes).
void receiveUntil(int fd, const Bytes& needle, Bytes& wire) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end && !contains(wire, needle)) {
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        std::uint8_t buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        wire.insert(wire.end(), buffer, buffer + n);
    }
}

Bytes comPort(rfc2217::Command command, Bytes value, int offset = 0) {
    Bytes out;
    rfc2217::appendComPort(out, static_cast<std::uint8_t>(rfc2217::commandCode(command) + offset),
                           value);
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a cooperative server answers to the client's opening requests.
const Bytes kAgreement = {255, 253, 0, 255, 253, 3, 255, 253, 44, 255, 251, 0, 255, 251, 3};

TEST(Rfc2217Uart, ShouldSendWhatTheProgramSetsAndTakeTheLinesOnlyFromNotifications) {
    using rfc2217::Command;
    Bytes wire;
    // The server's answers go to the diagnostics log, which trusts none of them.
    const std::string logPath = ::testing::TempDir() + "rfc2217_answers.log";
    std::remove(logPath.c_str());
    ASSERT_EQ(diagnostics::start(logPath, " test"), "");
    ScriptedServer server([&](int client) {
        receiveUntil(client, {255, 251, 44}, wire);
        sendBytes(client, kAgreement);
        receiveUntil(client, comPort(Command::PurgeData, {1}), wire);
        // An answer that reports another state than the one set, as some servers do, and the
        // lines: DSR on, CTS off. Then data with a 255 in it.
        sendBytes(client, comPort(Command::SetControl, {9}, 100) +
                              comPort(Command::NotifyModemstate, {0x22}, 100) +
                              Bytes{0x41, 255, 255, 0x00});
        receiveUntil(client, {255, 255, 13}, wire);
        sendBytes(client, comPort(Command::NotifyModemstate, {0x12}, 100));
        receiveUntil(client, {0x99}, wire); // until the client is done
    });
    {
        Rfc2217Uart uart(server.address());
        EXPECT_TRUE(uart.binaryBothWays());
        uart.configure({.baud = 9600, .dataBits = 7, .parity = Parity::Mark, .stopBits = 2});
        uart.setModemControl(true, false);

        std::string received;
        for (int i = 0; i < 100 && received.size() < 3; ++i) {
            const WaitRequest wait = uart.waitHint(UartWatch::ReceivedByte, 0);
            EXPECT_TRUE(wait.fd >= 0 || wait.wakeAtUs == 0);
            if (wait.fd >= 0) {
                pollfd entry{.fd = wait.fd, .events = POLLIN, .revents = 0};
                ::poll(&entry, 1, 100);
            }
            while (uart.byteReady())
                received.push_back(static_cast<char>(uart.readByte()));
        }
        EXPECT_EQ(received, std::string("A\xFF\0", 3));
        EXPECT_EQ(uart.readByte(), 0) << "the last byte again, as the data register gives it";
        EXPECT_EQ(uart.modemStatus(), kModemDsr);
        ASSERT_TRUE(uart.lastAnswer(Command::SetControl));
        EXPECT_EQ(*uart.lastAnswer(Command::SetControl), Bytes{9});

        uart.writeByte(255);
        uart.writeByte(13);
        const WaitRequest lines = uart.waitHint(UartWatch::ModemLines, 0);
        ASSERT_GE(lines.fd, 0) << "the lines are waited for on the socket, never polled";
        for (int i = 0; i < 50 && uart.modemStatus() != kModemCts; ++i) {
            pollfd entry{.fd = lines.fd, .events = POLLIN, .revents = 0};
            ::poll(&entry, 1, 100);
        }
        EXPECT_EQ(uart.modemStatus(), kModemCts);
        uart.writeByte(0x99);
        server.join();
    }
    diagnostics::stop();
    std::ifstream logFile(logPath);
    const std::string logged((std::istreambuf_iterator<char>(logFile)),
                             std::istreambuf_iterator<char>());
    for (const char* answer :
         {"network port answer: SET-CONTROL 09", "network port answer: NOTIFY-MODEMSTATE 22",
          "network port answer: NOTIFY-MODEMSTATE 12"})
        EXPECT_NE(logged.find(answer), std::string::npos) << answer << " in\n" << logged;
    std::remove(logPath.c_str());

    const Bytes settings = comPort(Command::SetBaudrate, {0, 0, 0x25, 0x80}) +
                           comPort(Command::SetDatasize, {7}) + comPort(Command::SetParity, {4}) +
                           comPort(Command::SetStopsize, {2}) + comPort(Command::SetControl, {1}) +
                           comPort(Command::PurgeData, {1});
    EXPECT_TRUE(contains(wire, settings));
    // DTR on and RTS off the first time, both; afterwards only what changes.
    EXPECT_TRUE(contains(wire, comPort(Command::SetControl, {8}) +
                                   comPort(Command::SetControl, {12}) + Bytes{255, 255, 13}));
}

TEST(Rfc2217Uart, ShouldSendOnlyTheLineThatChanged) {
    using rfc2217::Command;
    Bytes wire;
    ScriptedServer server([&](int client) {
        receiveUntil(client, {255, 251, 44}, wire);
        sendBytes(client, kAgreement);
        receiveUntil(client, {0x99}, wire);
    });
    Rfc2217Uart uart(server.address());
    uart.setModemControl(true, false);
    uart.setModemControl(true, true);
    uart.setModemControl(true, true);
    uart.setModemControl(false, false);
    uart.writeByte(0x99);
    server.join();
    const Bytes rtsOn = comPort(Command::SetControl, {11});
    const Bytes expected = comPort(Command::SetControl, {8}) + comPort(Command::SetControl, {12}) +
                           rtsOn + comPort(Command::SetControl, {9}) +
                           comPort(Command::SetControl, {12}) + Bytes{0x99};
    EXPECT_TRUE(contains(wire, expected));
}

// Whether the socket has bytes waiting, without taking them.
bool readable(int fd, int timeoutMs) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

// The byte cycle looks at the port several times within microseconds of taking a byte and reads
// the socket once: what comes after that read must still show at the first look after a wait,
// and at a look a while later with no wait between (a key awaited on the terminal alone).
TEST(Rfc2217Uart, ShouldShowWhatCameAfterTheLastReadOnceWaitedOrLater) {
    using rfc2217::Command;
    Bytes wire;
    ScriptedServer server([&](int client) {
        receiveUntil(client, {255, 251, 44}, wire);
        sendBytes(client, kAgreement);
        receiveUntil(client, {0x01}, wire);
        sendBytes(client, comPort(Command::NotifyModemstate, {0x20}, 100) + Bytes{'Y'});
        receiveUntil(client, {0x02}, wire);
        sendBytes(client, comPort(Command::NotifyModemstate, {0x30}, 100));
        receiveUntil(client, {0x03}, wire);
        sendBytes(client, Bytes{'Z'});
        receiveUntil(client, {0x99}, wire);
    });
    Rfc2217Uart uart(server.address());
    const int fd = uart.waitHint(UartWatch::ModemLines, 0).fd;
    ASSERT_GE(fd, 0);
    uart.writeByte(0x01);
    ASSERT_TRUE(readable(fd, 5000));
    uart.waitHint(UartWatch::ReceivedByte, 0);
    ASSERT_TRUE(uart.byteReady());
    EXPECT_EQ(uart.readByte(), 'Y');
    EXPECT_EQ(uart.modemStatus(), kModemDsr);

    uart.writeByte(0x02);
    // The notification is there before the wait is asked for, as when a wake comes at once.
    for (int i = 0; i < 5000 && !readable(fd, 0); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(2));
    ASSERT_TRUE(readable(fd, 0));
    uart.waitHint(UartWatch::ModemLines, 0);
    EXPECT_EQ(uart.modemStatus(), kModemDsr | kModemCts)
        << "the first look after a wait reads the socket";

    uart.writeByte(0x03);
    ASSERT_TRUE(readable(fd, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(uart.byteReady()) << "a look a while after the last read reads the socket";
    EXPECT_EQ(uart.readByte(), 'Z');
    uart.writeByte(0x99);
    server.join();
}

int codeOf(const std::function<void()>& action, std::string* detail = nullptr) {
    try {
        action();
    } catch (const PlatformError& e) {
        if (detail)
            *detail = e.what();
        return e.code();
    }
    return 0;
}

TEST(Rfc2217Uart, ShouldReportAnUnreachableOrSilentServerAs68AndALostOneAs57) {
    // A port nobody listens on: a socket bound and never listening.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string refused = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    for (const char* target : {refused.c_str(), "127.0.0.1", "127.0.0.1:0", "[::1:5"}) {
        EXPECT_EQ(codeOf([&] { Rfc2217Uart uart(target); }), code::kDeviceUnavailable) << target;
    }
    ::close(bound);

    {
        // Accepts and never answers the negotiation.
        ScriptedServer silent([](int client) {
            Bytes wire;
            receiveUntil(client, {0x99}, wire);
        });
        std::string detail;
        EXPECT_EQ(codeOf([&] { Rfc2217Uart uart(silent.address()); }, &detail),
                  code::kDeviceUnavailable);
        EXPECT_NE(detail.find("no answer within 5 s"), std::string::npos) << detail;
    }
    {
        // Refuses the serial-port commands.
        ScriptedServer telnetOnly([](int client) {
            Bytes wire;
            receiveUntil(client, {255, 251, 44}, wire);
            sendBytes(client, {255, 254, 44, 255, 253, 0, 255, 251, 0, 255, 254, 3, 255, 252, 3});
            receiveUntil(client, {0x99}, wire);
        });
        EXPECT_EQ(codeOf([&] { Rfc2217Uart uart(telnetOnly.address()); }),
                  code::kDeviceUnavailable);
    }
    {
        // Goes away after two bytes: they are still read, then the loss is 57.
        ScriptedServer leaving([](int client) {
            Bytes wire;
            receiveUntil(client, {255, 251, 44}, wire);
            sendBytes(client, kAgreement + Bytes{'O', 'K'});
        });
        Rfc2217Uart uart(leaving.address());
        std::string got;
        const int lost = codeOf([&] {
            for (int i = 0; i < 100; ++i) {
                pollfd entry{.fd = uart.waitHint(UartWatch::ReceivedByte, 0).fd,
                             .events = POLLIN,
                             .revents = 0};
                if (entry.fd >= 0)
                    ::poll(&entry, 1, 100);
                while (uart.byteReady())
                    got.push_back(static_cast<char>(uart.readByte()));
            }
        });
        EXPECT_EQ(got, "OK");
        EXPECT_EQ(lost, code::kDeviceIoError);
        EXPECT_EQ(codeOf([&] { uart.modemStatus(); }), code::kDeviceIoError);
    }
}

TEST(Rfc2217Uart, ShouldReportANameThatDoesNotResolveAs68) {
    std::string why;
    if (!testing_support::enterPrivateNetwork(why))
        GTEST_SKIP() << why;
    std::string detail;
    EXPECT_EQ(codeOf([&] { Rfc2217Uart uart("no-such-port-server.invalid:2217"); }, &detail),
              code::kDeviceUnavailable);
    EXPECT_NE(detail.find("not resolved"), std::string::npos) << detail;
}

} // namespace
} // namespace ports
