// TCP sockets for network serial ports, their failures mapped onto the program's codes.
#include "ports/tcp_socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform_error.h"
#include "platform/termination.h"

namespace ports {

namespace {

// Opens, accepts and uses TCP connections through Socket objects that close themselves. The
// sockets made here do not block, so each wait is a poll, and connecting and sending measure
// theirs against kAnswerLimitMs on the steady clock, which changes to the system time do not move.
// Connecting and listening both resolve the host and try its addresses in turn until one works.
// Setup failures are thrown as an unavailable device and failed sends as an I/O error, while
// receiveSome and acceptTcp report through their results.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Turns off the gathering of small writes, so that single bytes go out at once and not after a
// wait for more. The result is ignored because the connection works without it.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Frees the resolver's list on every way out, exceptions included. It must outlive the loops over
// it, whose pointers lead into the list.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr)
            ::freeaddrinfo(first);
    }
};

void resolve(const std::string& host, int port, int flags, AddressList& list,
             const std::string& what) {
    addrinfo hints{};
    // Asks for IPv4 and IPv6 alike, so the list may hold several addresses for one host; the
    // stream type keeps each from appearing once per protocol.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    const std::string service = std::to_string(port);
    const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list.first);
    if (result != 0)
        throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                      what + ": " + host +
                                          " not resolved: " + ::gai_strerror(result));
}

// 0 when connected, otherwise the errno of the failure; ETIMEDOUT when the deadline passed.
int connectOne(const addrinfo& address, std::int64_t deadlineMs, Socket& socket) {
    socket = Socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             address.ai_protocol));
    if (!socket.valid())
        return errno;
    // A non-blocking connect usually reports EINPROGRESS and goes on in the background; success or
    // another error at this point is already final.
    if (::connect(socket.fd(), address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    for (;;) {
        // Worked out anew in each round, so that interrupted waits do not add up to more than the
        // deadline allows.
        const std::int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd entry{.fd = socket.fd(), .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && platform::retryInterrupted(errno))
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        // The socket turns writable when the attempt fails as well as when it succeeds. SO_ERROR
        // tells them apart: 0 for connected, or for example ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

} // namespace

Socket::~Socket() {
    if (fd_ >= 0)
        ::close(fd_);
}

Socket connectTcp(const std::string& host, int port, const std::string& what) {
    AddressList addresses;
    resolve(host, port, 0, addresses, what);
    // One deadline for all the addresses together, set after the name is resolved. If the first
    // address uses up three quarters of the limit before failing, the others share the last
    // quarter.
    const std::int64_t deadlineMs = nowMs() + kAnswerLimitMs;
    int lastError = ECONNREFUSED;
    for (const addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
        Socket socket;
        lastError = connectOne(*a, deadlineMs, socket);
        if (lastError == 0) {
            noDelay(socket.fd());
            return socket;
        }
        // The addresses left would have no time either, so only other failures, such as a refusal,
        // move on to the next one.
        if (lastError == ETIMEDOUT)
            break;
    }
    if (lastError == ETIMEDOUT)
        throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                      what + ": no answer within " +
                                          std::to_string(kAnswerLimitMs / 1000) + " s");
    throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                  what + ": " + std::strerror(lastError));
}

// The first address that can be bound and listened on is used. With port 0 the system picks a free
// port, which localPort then tells.
Socket listenTcp(const std::string& host, int port) {
    const std::string what = host + ":" + std::to_string(port);
    AddressList addresses;
    resolve(host, port, AI_PASSIVE, addresses, what);
    int lastError = EADDRNOTAVAIL;
    for (const addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
        Socket socket(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!socket.valid()) {
            lastError = errno;
            continue;
        }
        // Lets the port be bound again soon after a restart, while connections of the earlier run
        // still linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // One client at a time: a second one waits in the queue until the first has gone.
        if (::bind(socket.fd(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(socket.fd(), 4) == 0)
            return socket;
        // Saved before the socket leaves scope, as closing it could change errno.
        lastError = errno;
    }
    throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                  what + ": " + std::strerror(lastError));
}

// Gives -1 when the address cannot be read. The storage type has room for either family, and the
// family field says which layout holds the port, kept in network byte order.
int localPort(const Socket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Returns at once: with no client waiting the result is an invalid socket, so the caller has to
// test valid(). The flags are given again because on Linux an accepted socket does not inherit
// them from the listener.
Socket acceptTcp(const Socket& listener) {
    Socket client(::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (client.valid())
        noDelay(client.fd());
    return client;
}

// Returns only when all bytes are handed to the system, which does not mean that the peer has read
// them. The time limit applies to a stretch without progress, not to the whole transfer.
void sendAll(const Socket& socket, std::span<const std::uint8_t> bytes, const std::string& what) {
    std::int64_t stalledSinceMs = -1;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would end the program by default.
        const ssize_t n = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // Send may take only a part: of 100 bytes with 60 taken, the next round offers the
            // other 40, and the stall clock starts afresh.
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            stalledSinceMs = -1;
            continue;
        }
        if (n < 0 && platform::retryInterrupted(errno))
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw platform::PlatformError(platform::code::kDeviceIoError,
                                          what + ": " + std::strerror(errno));
        // Once the program is ending it waits for no peer: no signal would end that wait.
        platform::throwIfTerminationRequested();
        if (stalledSinceMs < 0)
            stalledSinceMs = nowMs();
        const std::int64_t left = stalledSinceMs + kAnswerLimitMs - nowMs();
        if (left <= 0)
            throw platform::PlatformError(platform::code::kDeviceIoError,
                                          what + ": takes no more bytes");
        pollfd entry{.fd = socket.fd(), .events = POLLOUT, .revents = 0};
        // A finished wait needs no look at its result: the next send shows whether there is room,
        // and the check above ends a stall that lasted too long.
        if (::poll(&entry, 1, static_cast<int>(left)) < 0)
            platform::retryInterrupted(errno);
    }
}

// Sets count only together with Bytes. Closed covers both an orderly end, with 0 in failure, and a
// broken connection, with its errno there; Nothing means no data yet. The buffer must not be
// empty, since a read of zero bytes would look like the peer's close.
Received receiveSome(const Socket& socket, std::span<std::uint8_t> buffer, std::size_t& count,
                     int* failure) {
    for (;;) {
        const ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return Received::Bytes;
        }
        if (n == 0) {
            if (failure != nullptr)
                *failure = 0;
            return Received::Closed;
        }
        if (platform::retryInterrupted(errno))
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Received::Nothing;
        if (failure != nullptr)
            *failure = errno;
        return Received::Closed;
    }
}

// True also when the peer has closed or the connection broke, since poll reports those too; the
// next receiveSome tells which it is. A timeout of 0 only looks, and a negative one waits without
// limit.
bool waitReadable(const Socket& socket, int timeoutMs) {
    pollfd entry{.fd = socket.fd(), .events = POLLIN, .revents = 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && platform::retryInterrupted(errno))
            continue;
        return ready > 0;
    }
}

} // namespace ports
