// Telnet framing and the serial-port commands of network serial ports: encoding, decoding and
// option negotiation, free of any socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ports/uart.h"

namespace ports::rfc2217 {

using Bytes = std::vector<std::uint8_t>;

namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;
} // namespace telnet

// The commands a client sends; a server answers each with the same command plus 100.
enum class Command : std::uint8_t {
    Signature = 0,
    SetBaudrate = 1,
    SetDatasize = 2,
    SetParity = 3,
    SetStopsize = 4,
    SetControl = 5,
    NotifyLinestate = 6,
    NotifyModemstate = 7,
    FlowcontrolSuspend = 8,
    FlowcontrolResume = 9,
    SetLinestateMask = 10,
    SetModemstateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

constexpr std::uint8_t commandCode(Command command) {
    return static_cast<std::uint8_t>(command);
}

// SET-CONTROL values this program uses.
namespace control {
inline constexpr std::uint8_t kNoFlowControl = 1;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
} // namespace control

// PURGE-DATA values.
inline constexpr std::uint8_t kPurgeReceiver = 1;

// Modem-state bits: the same positions as the 8250's modem-status register, changes included.
inline constexpr std::uint8_t kDeltaCts = 0x01;
inline constexpr std::uint8_t kDeltaDsr = 0x02;
inline constexpr std::uint8_t kWatchedModemLines = kModemCts | kModemDsr;

// SET-PARITY's value for a parity, and back; nullopt for a value no parity has.
std::uint8_t parityValue(Parity parity);
std::optional<Parity> parityFromValue(std::uint8_t value);

// Data bytes with every 255 doubled, appended to out.
void appendData(Bytes& out, std::span<const std::uint8_t> data);

// IAC verb option.
void appendNegotiation(Bytes& out, std::uint8_t verb, std::uint8_t option);

// IAC SB COM-PORT-OPTION code value IAC SE, 255 doubled in the value too. code is a Command, or
// a Command plus 100 from a server.
void appendComPort(Bytes& out, std::uint8_t code, std::span<const std::uint8_t> value);

// The four commands that program a line, in the order a channel is opened with them.
void appendLineSettings(Bytes& out, const LineSettings& settings);

// A value's bytes in network order: SET-BAUDRATE carries four.
std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value);
std::optional<std::uint32_t> readBigEndian32(std::span<const std::uint8_t> value);

// HOST:PORT, HOST a name, an IPv4 address or an IPv6 address in brackets; PORT 0-65535.
struct HostPort {
    std::string host;
    int port = 0;
    friend bool operator==(const HostPort&, const HostPort&) = default;
};
std::optional<HostPort> parseHostPort(std::string_view text);

// The longest subnegotiation payload kept, 255 undoubled: the serial-port commands carry a
// four-byte value at most, and a signature text that this leaves ample room for. A longer one
// is dropped whole, so that a peer cannot make either side hold what it sends.
inline constexpr std::size_t kLongestSubnegotiation = 256;

// What arrived on the connection, in order.
struct Event {
    enum class Kind {
        Data,           // bytes: payload, 255 already undoubled
        Negotiation,    // verb (WILL, WONT, DO, DONT) and option
        Subnegotiation, // option and payload, 255 already undoubled
        Dropped,        // option: a subnegotiation grew past kLongestSubnegotiation; the rest of
                        // it, to its end, is skipped
    };
    Kind kind = Kind::Data;
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    Bytes payload;
};

// Splits the byte stream into data, negotiations and subnegotiations. Any command of one byte
// (NOP, GA, ...) is dropped; a stream may be cut anywhere between two feeds. What it holds
// between feeds is bounded by kLongestSubnegotiation.
class Decoder {
public:
    // Appends what the bytes complete to events; consecutive data bytes form one event.
    void feed(std::span<const std::uint8_t> bytes, std::vector<Event>& events);

private:
    enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
    void addData(std::uint8_t byte, std::vector<Event>& events);

    void addSubnegotiationByte(std::uint8_t byte, std::vector<Event>& events);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Event sub_;
    bool dropping_ = false;
};

// One side's view of the Telnet options: which it will do itself, which it lets the other side
// do, and the answers owed. Answers only change of state, so two such sides never loop.
class Negotiation {
public:
    // Options this side offers to do itself, and those it accepts from the other side.
    Negotiation(std::span<const std::uint8_t> local, std::span<const std::uint8_t> remote);

    // Asks for every option offered or accepted (WILL and DO).
    void request(Bytes& out);

    // The answer to one received WILL, WONT, DO or DONT, appended to out.
    void receive(std::uint8_t verb, std::uint8_t option, Bytes& out);

    bool localOn(std::uint8_t option) const { return state(option).localOn; }
    bool remoteOn(std::uint8_t option) const { return state(option).remoteOn; }
    // No request of this side's for the option is still waiting for its answer.
    bool settled(std::uint8_t option) const {
        return !state(option).localPending && !state(option).remotePending;
    }

private:
    struct OptionState {
        bool localWanted = false;
        bool remoteWanted = false;
        bool localOn = false;
        bool remoteOn = false;
        bool localPending = false;
        bool remotePending = false;
    };
    const OptionState& state(std::uint8_t option) const { return options_[option]; }

    std::array<OptionState, 256> options_{};
};

} // namespace ports::rfc2217
