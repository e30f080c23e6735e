// A network serial port behind the program's 8250 register operations: a Telnet connection
// with the serial-port commands to a port server.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/rfc2217.h"
#include "ports/tcp_socket.h"
#include "ports/uart.h"

namespace ports {

inline constexpr std::string_view kNetworkPortPrefix = "rfc2217://";

class Rfc2217Uart final : public Uart {
public:
    // address is the text after "rfc2217://". Connects and negotiates binary transmission, no
    // go-aheads and the serial-port commands. Throws PlatformError 68 when the address is not
    // HOST:PORT, the name does not resolve, the server refuses, or no answer comes in time.
    explicit Rfc2217Uart(std::string_view address);
    // The same over a connection made elsewhere (one end of a socket pair, for a test that plays
    // the server); what names the port in messages.
    Rfc2217Uart(Socket connected, std::string what);
    ~Rfc2217Uart() override;
    Rfc2217Uart(const Rfc2217Uart&) = delete;
    Rfc2217Uart& operator=(const Rfc2217Uart&) = delete;

    // A change of DTR or RTS goes out with the next byte written, or before the caller next
    // waits: the line pulse the program gives for each byte (RTS off, then on again) then
    // travels as one segment, and the server wakes once for it. The order of line changes and
    // bytes is kept.

    void setModemControl(bool dtr, bool rts) override;
    std::uint8_t modemStatus() override;
    bool byteReady() override;
    std::uint8_t readByte() override;
    void writeByte(std::uint8_t byte) override;
    void configure(const LineSettings& settings) override;
    platform::WaitRequest waitHint(UartWatch watch, std::int64_t nowUs) override;

    // The server's last answer to each command (code minus 100), as it came. The program's own
    // settings stand whatever the answers say; they are kept for diagnostics.
    const std::optional<rfc2217::Bytes>& lastAnswer(rfc2217::Command command) const {
        return answers_[static_cast<std::size_t>(command)];
    }
    // Whether the server agreed to send and to receive binary data.
    bool binaryBothWays() const;

private:
    // Reads and handles one read's worth of what the server has sent, without waiting, unless
    // the data bytes held already fill the hold. takeIncoming throws 57 for a closed connection.
    void takeIncoming();
    Received readIncoming();
    // takeIncoming, unless a read emptied the connection a moment ago and nobody waited since.
    void lookIncoming();
    void emptied();
    // How the connection ended, where the read failed rather than the server closing it: " (the
    // system's reason)", else empty.
    std::string closedHow() const;
    void handle(const rfc2217::Event& event);
    void send(const rfc2217::Bytes& bytes);
    void sendPendingLines();
    void negotiate();

    std::string what_;
    Socket socket_;
    rfc2217::Decoder decoder_;
    rfc2217::Negotiation negotiation_;
    std::vector<rfc2217::Event> events_;
    rfc2217::Bytes outgoing_;
    rfc2217::Bytes pendingLines_;
    std::deque<std::uint8_t> received_;
    std::uint8_t last_ = 0;
    std::uint8_t modemState_ = 0;
    bool emptiedSinceWait_ = false;
    int closedBy_ = 0;
    std::int64_t emptiedAtUs_ = 0;
    bool linesKnown_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    std::array<std::optional<rfc2217::Bytes>, 13> answers_{};
};

// target is the text after "rfc2217://".
std::unique_ptr<Uart> openRfc2217Uart(std::string_view address);

} // namespace ports
