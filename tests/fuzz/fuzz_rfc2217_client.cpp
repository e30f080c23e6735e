// The network serial port client against a hostile server: whatever the server sends, the client
// answers each of its verbs at most once, reads no more of its data than the byte cycle has
// taken plus its receive hold (8 KiB), and ends with a lost connection once the server has gone,
// never a fault or a hang. The server is the far end of a socket pair: the input, then the end.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <linux/sockios.h>

#include "platform/platform_error.h"
#include "ports/rfc2217.h"
#include "ports/rfc2217_uart.h"

namespace {

namespace rfc = ports::rfc2217;
namespace tn = rfc::telnet;

constexpr std::size_t kHoldBound = 8192;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The bytes the client has sent so far, taken off the server's end.
void drain(int server, rfc::Bytes& sent) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::recv(server, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0)
            return;
        sent.insert(sent.end(), buffer.begin(), buffer.begin() + n);
    }
}

// How many of the server's bytes the client has read: those sent less those still queued.
std::size_t readByClient(int client, std::size_t written) {
    int queued = 0;
    if (::ioctl(client, SIOCINQ, &queued) != 0)
        fail("SIOCINQ");
    return written - static_cast<std::size_t>(queued);
}

// The data bytes among the server's bytes the client has read, counted as it reads them.
class DataRead {
public:
    explicit DataRead(std::span<const std::uint8_t> stream) : stream_(stream) {}
    std::size_t upTo(std::size_t read) {
        events_.clear();
        decoder_.feed(stream_.subspan(counted_, read - counted_), events_);
        counted_ = read;
        for (const rfc::Event& e : events_)
            if (e.kind == rfc::Event::Kind::Data)
                bytes_ += e.payload.size();
        return bytes_;
    }

private:
    std::span<const std::uint8_t> stream_;
    rfc::Decoder decoder_;
    std::vector<rfc::Event> events_;
    std::size_t counted_ = 0;
    std::size_t bytes_ = 0;
};

std::map<std::uint8_t, int> verbsByOption(std::span<const std::uint8_t> stream) {
    rfc::Decoder decoder;
    std::vector<rfc::Event> events;
    decoder.feed(stream, events);
    std::map<std::uint8_t, int> verbs;
    for (const rfc::Event& e : events)
        if (e.kind == rfc::Event::Kind::Negotiation)
            ++verbs[e.option];
    return verbs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        fail("socketpair");
    const int server = ends[1];
    const std::span<const std::uint8_t> input(data, size);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::send(server, data + written, size - written, MSG_NOSIGNAL);
        if (n <= 0)
            fail("the input does not fit the socket's buffer");
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(server, SHUT_WR);

    rfc::Bytes sent;
    try {
        ports::Rfc2217Uart uart(ports::Socket(ends[0]), "rfc2217://fuzz");
        drain(server, sent);
        DataRead dataRead(input);
        const std::size_t dataAtOpening = dataRead.upTo(readByClient(ends[0], written));
        uart.configure(ports::LineSettings{});
        std::size_t taken = 0;
        for (int cycle = 0;; ++cycle) {
            if (cycle == 1'000'000)
                fail("the client never saw the server go");
            uart.setModemControl(true, cycle % 2 == 0);
            uart.modemStatus();
            for (int i = 0; i < 64 && uart.byteReady(); ++i) {
                uart.readByte();
                ++taken;
            }
            if (cycle % 16 == 0)
                uart.writeByte(static_cast<std::uint8_t>(cycle));
            uart.waitHint(ports::UartWatch::ReceivedByte, 0);
            drain(server, sent);
            const std::size_t read = dataRead.upTo(readByClient(ends[0], written));
            if (read - dataAtOpening > taken + kHoldBound)
                fail("the client holds more than its receive hold");
        }
    } catch (const platform::PlatformError& e) {
        // The expected end: the server went (57), or never answered the opening (68).
        if (e.code() != platform::code::kDeviceIoError &&
            e.code() != platform::code::kDeviceUnavailable)
            fail("an error other than a lost or absent port");
    }
    drain(server, sent);
    ::close(server);

    // Each of the client's verbs is a request of its own (WILL and DO for each option it
    // wants) or the answer to one of the server's.
    const auto serverVerbs = verbsByOption(input);
    std::map<std::uint8_t, int> requested{
        {tn::kBinary, 2}, {tn::kSuppressGoAhead, 2}, {tn::kComPortOption, 1}};
    for (const auto& [option, count] : verbsByOption(sent)) {
        const auto asked = serverVerbs.find(option);
        if (count > requested[option] + (asked == serverVerbs.end() ? 0 : asked->second))
            fail("more answers than the server's verbs");
    }
    return 0;
}
