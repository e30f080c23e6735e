// TCP connections of network serial ports: connecting with a time limit, listening, and moving
// bytes on non-blocking sockets with the program's error codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace ports {

// Owns one socket descriptor.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// How long a peer may take to accept a connection or to answer the opening negotiation.
inline constexpr int kAnswerLimitMs = 5000;

// Resolves host once and tries its addresses in turn, each connection non-blocking with
// TCP_NODELAY. Throws PlatformError 68 when the name does not resolve, every address refuses,
// or none answers within kAnswerLimitMs; what names the target in the detail.
Socket connectTcp(const std::string& host, int port, const std::string& what);

// A listening socket on host (an address, or a name resolved once) and port; port 0 takes a
// free one. Throws PlatformError 68 when it cannot.
Socket listenTcp(const std::string& host, int port);

// The port a bound socket listens on.
int localPort(const Socket& socket);

// Takes one waiting connection, non-blocking with TCP_NODELAY; an invalid socket when none.
Socket acceptTcp(const Socket& listener);

// Sends every byte, waiting for room when the peer is slow. A lost connection, or a peer that
// takes nothing for kAnswerLimitMs, throws PlatformError 57.
void sendAll(const Socket& socket, std::span<const std::uint8_t> bytes, const std::string& what);

enum class Received { Bytes, Nothing, Closed };

// Reads what is waiting into buffer without blocking; count is set for Received::Bytes. A reset
// connection is Closed as well; failure, when given, then gets the read's errno (0 for the peer's
// orderly close), so that a reset can be told from a close.
Received receiveSome(const Socket& socket, std::span<std::uint8_t> buffer, std::size_t& count,
                     int* failure = nullptr);

// Waits until the socket is readable or timeoutMs passes; false on time-out.
bool waitReadable(const Socket& socket, int timeoutMs);

} // namespace ports
