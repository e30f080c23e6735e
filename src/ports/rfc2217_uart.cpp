// The network serial port client: settings and modem-control lines as the program sent them,
// DSR and CTS as the server's modem-state notifications report them.
#include "ports/rfc2217_uart.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/clocks.h"
#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "platform/termination.h"

namespace ports {

namespace {

namespace tn = rfc2217::telnet;

constexpr std::uint8_t kLocalOptions[] = {tn::kBinary, tn::kSuppressGoAhead, tn::kComPortOption};
constexpr std::uint8_t kRemoteOptions[] = {tn::kBinary, tn::kSuppressGoAhead};

Socket connectTo(std::string_view address) {
    const std::string what = std::string(kNetworkPortPrefix) + std::string(address);
    const auto parsed = rfc2217::parseHostPort(address);
    if (!parsed || parsed->port == 0)
        throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                      what + " is not rfc2217://HOST:PORT");
    return connectTcp(parsed->host, parsed->port, what);
}

// The serial-port commands by code, as the diagnostics log names the server's answers.
constexpr std::array<std::string_view, 13> kCommandNames{
    "SIGNATURE",           "SET-BAUDRATE",       "SET-DATASIZE",       "SET-PARITY",
    "SET-STOPSIZE",        "SET-CONTROL",        "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",
    "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
    "PURGE-DATA"};

// The server's answers go to the diagnostics log, but not those that come with every byte of an
// upload (the modem-state notifications and the answers to RTS changes): one line a byte would
// cost the line's speed. A change of DSR is logged, as it decides whether the device is there.
void logAnswer(std::size_t command, const rfc2217::Bytes& value, std::uint8_t previousState) {
    if (!platform::diagnostics::active())
        return;
    const bool modemState = command == rfc2217::commandCode(rfc2217::Command::NotifyModemstate);
    if (modemState) {
        if (value.empty() || ((value[0] ^ previousState) & kModemDsr) == 0)
            return;
    } else if (command == rfc2217::commandCode(rfc2217::Command::SetControl) && !value.empty() &&
               (value[0] == rfc2217::control::kRtsOn || value[0] == rfc2217::control::kRtsOff)) {
        return;
    }
    std::string text = "network port answer: " + std::string(kCommandNames[command]);
    for (const std::uint8_t byte : value) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        text += hex;
    }
    platform::diagnostics::line(text);
}

// A look at the port this soon after a read that emptied the connection, with no wait between,
// is answered from what that read took: the byte cycle looks at the line status and the modem
// status several times within microseconds of taking the byte, and a system call each would
// cost the program more than the rest of its work for the byte. A look that found nothing
// does not count: a caller that then watches the socket itself reads at its next look.
constexpr std::int64_t kLookFreshUs = 100;

// One read of the socket, and what the client holds of the server's data bytes before it reads
// again: it reads no more until the byte cycle has taken them, so that TCP holds back a server
// that sends faster than the program takes bytes, and every look returns after one read.
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kReceiveHold = 4096;

// Line changes not yet sent are sent once they come to this much: a device that sends without
// waiting keeps the program from waiting, and so from sending them.
constexpr std::size_t kPendingLinesLimit = 4096;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Rfc2217Uart::Rfc2217Uart(std::string_view address)
    : Rfc2217Uart(connectTo(address), std::string(kNetworkPortPrefix) + std::string(address)) {}

Rfc2217Uart::Rfc2217Uart(Socket connected, std::string what)
    : what_(std::move(what)), socket_(std::move(connected)),
      negotiation_(kLocalOptions, kRemoteOptions) {
    negotiate();
    // Both lines are watched; the state arrives with the first notification.
    rfc2217::Bytes mask;
    const std::uint8_t watched[] = {rfc2217::kWatchedModemLines | rfc2217::kDeltaCts |
                                    rfc2217::kDeltaDsr};
    rfc2217::appendComPort(mask, rfc2217::commandCode(rfc2217::Command::SetModemstateMask),
                           watched);
    send(mask);
}

void Rfc2217Uart::negotiate() {
    rfc2217::Bytes request;
    negotiation_.request(request);
    send(request);
    const std::int64_t deadlineMs = nowMs() + kAnswerLimitMs;
    const auto answered = [this] {
        return std::all_of(std::begin(kLocalOptions), std::end(kLocalOptions),
                           [this](std::uint8_t o) { return negotiation_.settled(o); }) &&
               std::all_of(std::begin(kRemoteOptions), std::end(kRemoteOptions),
                           [this](std::uint8_t o) { return negotiation_.settled(o); });
    };
    while (!answered()) {
        const std::int64_t left = deadlineMs - nowMs();
        if (left <= 0 || !waitReadable(socket_, static_cast<int>(left)))
            break;
        // Data before the answers cannot wait for a byte cycle that has not begun, and the
        // opening of the channel discards what came before it anyway.
        if (received_.size() >= kReceiveHold)
            received_.clear();
        // Closed before it answered: the port is not there to be had.
        if (readIncoming() == Received::Closed)
            throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                          what_ + ": closed during the opening negotiation" +
                                              closedHow());
    }
    if (!negotiation_.settled(tn::kComPortOption))
        throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                      what_ + ": no answer within " +
                                          std::to_string(kAnswerLimitMs / 1000) + " s");
    if (!negotiation_.localOn(tn::kComPortOption))
        throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                      what_ + ": the server does not offer serial-port control");
}

bool Rfc2217Uart::binaryBothWays() const {
    return negotiation_.localOn(tn::kBinary) && negotiation_.remoteOn(tn::kBinary);
}

void Rfc2217Uart::send(const rfc2217::Bytes& bytes) {
    sendAll(socket_, bytes, what_);
}

void Rfc2217Uart::lookIncoming() {
    if (emptiedSinceWait_ && platform::monotonicNowUs() - emptiedAtUs_ < kLookFreshUs)
        return;
    takeIncoming();
}

void Rfc2217Uart::takeIncoming() {
    if (readIncoming() == Received::Closed)
        throw platform::PlatformError(platform::code::kDeviceIoError,
                                      what_ + ": connection lost" + closedHow());
}

std::string Rfc2217Uart::closedHow() const {
    return closedBy_ == 0 ? "" : " (" + std::string(std::strerror(closedBy_)) + ")";
}

Received Rfc2217Uart::readIncoming() {
    if (received_.size() >= kReceiveHold)
        return Received::Nothing;
    std::array<std::uint8_t, kReadChunk> buffer{};
    std::size_t count = 0;
    const Received r = receiveSome(socket_, buffer, count, &closedBy_);
    if (r != Received::Bytes)
        return r;
    events_.clear();
    decoder_.feed(std::span(buffer.data(), count), events_);
    outgoing_.clear();
    for (const auto& event : events_)
        handle(event);
    if (!outgoing_.empty())
        send(outgoing_);
    if (count < buffer.size())
        emptied();
    return r;
}

void Rfc2217Uart::emptied() {
    emptiedSinceWait_ = true;
    emptiedAtUs_ = platform::monotonicNowUs();
}

void Rfc2217Uart::handle(const rfc2217::Event& event) {
    switch (event.kind) {
    case rfc2217::Event::Kind::Data:
        received_.insert(received_.end(), event.payload.begin(), event.payload.end());
        break;
    case rfc2217::Event::Kind::Negotiation:
        negotiation_.receive(event.verb, event.option, outgoing_);
        break;
    case rfc2217::Event::Kind::Dropped:
        platform::diagnostics::line(what_ + ": a subnegotiation of option " +
                                    std::to_string(event.option) + " longer than " +
                                    std::to_string(rfc2217::kLongestSubnegotiation) +
                                    " bytes, dropped whole");
        break;
    case rfc2217::Event::Kind::Subnegotiation: {
        if (event.option != tn::kComPortOption || event.payload.empty())
            break;
        const std::uint8_t answer = event.payload[0];
        if (answer < rfc2217::kServerOffset ||
            std::size_t{answer} - rfc2217::kServerOffset >= answers_.size())
            break;
        // Kept in place: several answers come with every byte of an upload.
        std::optional<rfc2217::Bytes>& kept = answers_[answer - rfc2217::kServerOffset];
        if (!kept)
            kept.emplace();
        kept->assign(event.payload.begin() + 1, event.payload.end());
        logAnswer(answer - rfc2217::kServerOffset, *kept, modemState_);
        if (answer ==
                rfc2217::kServerOffset + rfc2217::commandCode(rfc2217::Command::NotifyModemstate) &&
            !kept->empty())
            modemState_ = kept->front();
        break;
    }
    }
}

void Rfc2217Uart::setModemControl(bool dtr, bool rts) {
    // Appended in place: two changes come with every byte of an upload.
    if (!linesKnown_ || dtr != dtr_) {
        const std::uint8_t value[] = {dtr ? rfc2217::control::kDtrOn : rfc2217::control::kDtrOff};
        rfc2217::appendComPort(pendingLines_, rfc2217::commandCode(rfc2217::Command::SetControl),
                               value);
    }
    if (!linesKnown_ || rts != rts_) {
        const std::uint8_t value[] = {rts ? rfc2217::control::kRtsOn : rfc2217::control::kRtsOff};
        rfc2217::appendComPort(pendingLines_, rfc2217::commandCode(rfc2217::Command::SetControl),
                               value);
    }
    linesKnown_ = true;
    dtr_ = dtr;
    rts_ = rts;
    if (pendingLines_.size() >= kPendingLinesLimit)
        sendPendingLines();
}

void Rfc2217Uart::sendPendingLines() {
    if (pendingLines_.empty())
        return;
    send(pendingLines_);
    pendingLines_.clear();
}

std::uint8_t Rfc2217Uart::modemStatus() {
    lookIncoming();
    return modemState_ & rfc2217::kWatchedModemLines;
}

bool Rfc2217Uart::byteReady() {
    // What arrived is read first, even from a connection that has since gone.
    if (received_.empty())
        lookIncoming();
    return !received_.empty();
}

std::uint8_t Rfc2217Uart::readByte() {
    if (byteReady()) {
        last_ = received_.front();
        received_.pop_front();
    }
    return last_;
}

void Rfc2217Uart::writeByte(std::uint8_t byte) {
    rfc2217::Bytes bytes;
    std::swap(bytes, pendingLines_);
    const std::uint8_t data[] = {byte};
    rfc2217::appendData(bytes, data);
    send(bytes);
}

void Rfc2217Uart::configure(const LineSettings& settings) {
    if (settings.baud <= 0 || settings.dataBits < 5 || settings.dataBits > 8 ||
        (settings.stopBits != 1 && settings.stopBits != 2) ||
        rfc2217::parityValue(settings.parity) == 0)
        throw platform::PlatformError(platform::code::kBadFileName,
                                      "line settings the port cannot carry");
    sendPendingLines();
    rfc2217::Bytes bytes;
    rfc2217::appendLineSettings(bytes, settings);
    const std::uint8_t noFlow[] = {rfc2217::control::kNoFlowControl};
    rfc2217::appendComPort(bytes, rfc2217::commandCode(rfc2217::Command::SetControl), noFlow);
    // Opening the channel empties the receiver right after programming it; the server's buffer
    // goes with it. What arrives here afterwards is read as a UART's receiver would hold it.
    const std::uint8_t receiver[] = {rfc2217::kPurgeReceiver};
    rfc2217::appendComPort(bytes, rfc2217::commandCode(rfc2217::Command::PurgeData), receiver);
    send(bytes);
    // The opening's discard that follows reads all that has come.
    emptiedSinceWait_ = false;
}

platform::WaitRequest Rfc2217Uart::waitHint(UartWatch watch, std::int64_t nowUs) {
    sendPendingLines();
    // What arrives during the wait is read at the next look.
    emptiedSinceWait_ = false;
    if (watch == UartWatch::ReceivedByte && !received_.empty())
        return platform::WaitRequest{.fd = -1, .wakeAtUs = nowUs};
    // The lines arrive behind the bytes held: until the program takes some, nothing that comes
    // can be read, and a wake on the socket would come at once, again and again.
    if (received_.size() >= kReceiveHold)
        return platform::WaitRequest{.fd = -1, .wakeAtUs = -1};
    return platform::WaitRequest{.fd = socket_.fd(), .wakeAtUs = -1};
}

Rfc2217Uart::~Rfc2217Uart() {
    try {
        sendPendingLines();
    } catch (const platform::PlatformError& e) {
        // A connection already lost has nobody to tell but the log.
        platform::diagnostics::error(e.code(), e.detail());
    } catch (const platform::TerminationRequested&) {
        // The program is ending and waits for no server.
    }
}

std::unique_ptr<Uart> openRfc2217Uart(std::string_view address) {
    return std::make_unique<Rfc2217Uart>(address);
}

} // namespace ports
