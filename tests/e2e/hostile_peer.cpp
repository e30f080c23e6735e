// The hostile port server's thread and connection, and the raw client, on loopback sockets.
#include "e2e/hostile_peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

namespace {

// Plays the far end of a TCP connection on loopback, either as a server whose script runs in its
// own thread or as a bare client. The server accepts one connection, wraps it in a PeerConnection
// and hands it to the script. The waiting and sending calls there go through readSome, which
// drains input and notes when the other side has gone. They share the server's stopping_ flag and
// wait in short steps, so that the destructor can end a script and join the thread.
constexpr std::uint8_t kIac = 255;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

bool contains(const WireBytes& haystack, const WireBytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

} // namespace

WireBytes operator+(WireBytes a, const WireBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

WireBytes comPortCommand(std::uint8_t code, const WireBytes& value) {
    WireBytes out{kIac, 250, 44, code};
    // An undoubled 255 in the value would read as the start of a Telnet command. A value of 7, 255
    // goes out as 7, 255, 255.
    for (const std::uint8_t byte : value) {
        out.push_back(byte);
        if (byte == kIac)
            out.push_back(byte);
    }
    out.insert(out.end(), {kIac, 240});
    return out;
}

bool PeerConnection::readSome(int waitMs) {
    if (gone_)
        return false;
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    // True means only that the other side has not gone, not that anything was read, so callers
    // keep their own deadlines.
    if (::poll(&entry, 1, waitMs) <= 0)
        return true;
    // All that waits, so that the other side never waits for room to reply.
    for (;;) {
        std::uint8_t buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero is an orderly close. EAGAIN means the socket is drained, and EINTR leaves the rest
        // for the next call.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            gone_ = true;
            return false;
        }
        if (n < 0)
            return true;
        // Kept only up to a point: a script needs the opening, never a flood of replies.
        if (received_.size() < (1u << 20))
            received_.insert(received_.end(), buffer, buffer + n);
    }
}

bool PeerConnection::awaitBytes(const WireBytes& needle, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Searches everything kept since the connection began and consumes nothing. A needle split
    // over two reads is found, and one that came before the call matches at once.
    while (!contains(received_, needle)) {
        if (stopping_ || std::chrono::steady_clock::now() >= end || !readSome(50))
            return false;
    }
    return true;
}

bool PeerConnection::send(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Reading before each write keeps the two sides from blocking on each other with full
        // buffers.
        if (stopping_ || !readSome(0))
            return false;
        pollfd entry{.fd = fd_, .events = POLLOUT, .revents = 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            gone_ = true;
            return false;
        }
        // A send may take only part of the bytes, so the span shrinks by what was taken and the
        // loop goes on.
        if (n > 0)
            bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool PeerConnection::flood(const WireBytes& block, std::size_t total) {
    for (std::size_t sent = 0; total == 0 || sent < total; sent += block.size()) {
        // The last block is cut to fit: a block of 4 with total 10 sends 4, 4 and 2. The block
        // must not be empty, since sent advances by its size.
        const std::size_t size = total == 0 ? block.size() : std::min(block.size(), total - sent);
        if (!send(std::span(block.data(), size)))
            return false;
    }
    return true;
}

void PeerConnection::holdOpen() {
    while (!stopping_ && readSome(50)) {
    }
}

HostilePortServer::HostilePortServer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    // Port 0 lets the kernel choose, so the number is known only from getsockname after the bind.
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no listening socket");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd entry{.fd = listener_, .events = POLLIN, .revents = 0};
        // The short poll lets the thread notice stopping_ even when no client ever connects; a
        // blocking accept would hold up the join.
        while (!stopping_ && ::poll(&entry, 1, 50) == 0) {
        }
        if (stopping_)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        PeerConnection peer(client, stopping_);
        script(peer);
        ::close(client);
    });
}

HostilePortServer::~HostilePortServer() {
    // The flag must be set before the join, or a script in holdOpen could keep it waiting. The
    // listener is closed last because the thread uses it until it ends.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
}

std::string HostilePortServer::device() const {
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

bool answerOpening(PeerConnection& peer) {
    // The client's WILL COM-PORT-OPTION comes last of its requests.
    return peer.awaitBytes({kIac, 251, 44}) &&
           peer.send(
               WireBytes{kIac, 253, 0, kIac, 253, 3, kIac, 253, 44, kIac, 251, 0, kIac, 251, 3});
}

WireBytes modemState(bool dsr) {
    // Sends 0x32 for on and 0x02 for off; the 0x30 bits are the two lines.
    return comPortCommand(107, {static_cast<std::uint8_t>(dsr ? 0x30 | 0x02 : 0x02)});
}

RawClient::RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no connection to port " + std::to_string(port));
}

RawClient::~RawClient() {
    close();
}

void RawClient::close() {
    // Resetting the descriptor makes a second close, such as the destructor's, do nothing instead
    // of closing a number the system may have reused.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::size_t RawClient::sendFor(std::span<const std::uint8_t> bytes,
                               std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size() && std::chrono::steady_clock::now() < end) {
        pollfd entry{.fd = fd_, .events = POLLOUT, .revents = 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        // Counts what the local socket accepted, which the server need not have read yet. An error
        // ends the loop early with the count so far.
        const ssize_t n =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    return sent;
}

bool RawClient::closedByServer() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    // Asks the kernel for the connection's state, so replies still unread do not hide a close. A
    // failed query counts as closed too.
    return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
           info.tcpi_state != TCP_ESTABLISHED;
}

} // namespace e2e
