// Hostile peers on loopback for the cases that try the program and the collector: a port server
// that runs a script against the program, and a raw client of the collector.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using WireBytes = std::vector<std::uint8_t>;

WireBytes operator+(WireBytes a, const WireBytes& b);

// IAC SB COM-PORT-OPTION code value IAC SE, 255 doubled; code is a command or an answer (+100).
WireBytes comPortCommand(std::uint8_t code, const WireBytes& value);

// One connection's end as a script sees it. Every call reads and drops what the other side sends
// meanwhile, so that it never stalls on its own replies, and gives up once the other side has
// gone or the peer is told to stop.
class PeerConnection {
public:
    PeerConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    // Until what the other side sent holds needle; false when it did not come in time.
    bool awaitBytes(const WireBytes& needle,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every byte, whatever the other side does; false when it went first.
    bool send(std::span<const std::uint8_t> bytes);
    // block again and again, total bytes in all; total 0 sends until the other side goes.
    bool flood(const WireBytes& block, std::size_t total);
    // Keeps the connection open, reading, until the other side goes.
    void holdOpen();
    // Whether the other side has gone (closed or reset).
    bool gone() const { return gone_; }
    // Everything the other side sent so far.
    const WireBytes& received() const { return received_; }

private:
    // Reads what waits, for at most waitMs; false once the other side has gone.
    bool readSome(int waitMs);

    int fd_;
    const std::atomic<bool>& stopping_;
    bool gone_ = false;
    WireBytes received_;
};

// A port server on 127.0.0.1 that runs one script on the first connection, in a thread of its
// own; the script ends when the program goes or when the server is destroyed.
class HostilePortServer {
public:
    using Script = std::function<void(PeerConnection&)>;
    explicit HostilePortServer(Script script);
    ~HostilePortServer();
    HostilePortServer(const HostilePortServer&) = delete;
    HostilePortServer& operator=(const HostilePortServer&) = delete;

    // "rfc2217://127.0.0.1:PORT".
    std::string device() const;

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The program's opening requests, answered as a cooperative server would: binary both ways, no
// go-aheads, and the serial-port commands.
bool answerOpening(PeerConnection& peer);

// A NOTIFY-MODEMSTATE answer: DSR (and CTS) on, or all lines off.
WireBytes modemState(bool dsr);

// A raw TCP client of a server on 127.0.0.1, with non-blocking sends.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends what the server takes within timeout; the bytes sent.
    std::size_t sendFor(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
    // Whether the server has let the connection go (it closed or reset it), read nothing.
    bool closedByServer() const;
    void close();

private:
    int fd_ = -1;
};

} // namespace e2e
