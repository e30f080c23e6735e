// Telnet framing, option negotiation and the serial-port commands as pure byte transformations.
#include "ports/rfc2217.h"

#include <algorithm>
#include <charconv>

namespace ports::rfc2217 {

namespace {

struct ParityCode {
    Parity parity;
    std::uint8_t value;
};

// One table serves both directions; the values differ from each other, so a lookup by value finds
// at most one parity.
constexpr std::array kParityCodes{
    ParityCode{.parity = Parity::None, .value = 1},  ParityCode{.parity = Parity::Odd, .value = 2},
    ParityCode{.parity = Parity::Even, .value = 3},  ParityCode{.parity = Parity::Mark, .value = 4},
    ParityCode{.parity = Parity::Space, .value = 5},
};

} // namespace

std::uint8_t parityValue(Parity parity) {
    const auto* code = std::find_if(kParityCodes.begin(), kParityCodes.end(),
                                    [&](const ParityCode& c) { return c.parity == parity; });
    // 0 stands for a parity missing from the table. No entry has that value, so parityFromValue
    // turns it into nullopt.
    return code == kParityCodes.end() ? 0 : code->value;
}

std::optional<Parity> parityFromValue(std::uint8_t value) {
    const auto* code = std::find_if(kParityCodes.begin(), kParityCodes.end(),
                                    [&](const ParityCode& c) { return c.value == value; });
    if (code == kParityCodes.end())
        return std::nullopt;
    return code->parity;
}

// Doubles each IAC, so that the receiver does not take a data byte of 255 for the start of a
// command: 01 FF 02 goes out as 01 FF FF 02. The Decoder undoes this.
void appendData(Bytes& out, std::span<const std::uint8_t> data) {
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == telnet::kIac)
            out.push_back(byte);
    }
}

void appendNegotiation(Bytes& out, std::uint8_t verb, std::uint8_t option) {
    out.insert(out.end(), {telnet::kIac, verb, option});
}

// The framing bytes are appended as they are, while the code and the value go through appendData.
// An IAC inside the value is therefore doubled and cannot end the subnegotiation early.
void appendComPort(Bytes& out, std::uint8_t code, std::span<const std::uint8_t> value) {
    out.insert(out.end(), {telnet::kIac, telnet::kSb, telnet::kComPortOption});
    const std::uint8_t codeByte[] = {code};
    appendData(out, codeByte);
    appendData(out, value);
    out.insert(out.end(), {telnet::kIac, telnet::kSe});
}

// Most significant byte first, whatever the host's order: 9600 is 0x2580 and gives 00 00 25 80.
std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::optional<std::uint32_t> readBigEndian32(std::span<const std::uint8_t> value) {
    if (value.size() != 4)
        return std::nullopt;
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
           std::uint32_t{value[2]} << 8 | std::uint32_t{value[3]};
}

// Four separate subnegotiations, each with its own framing. Nothing is range-checked here: data
// bits and stop bits are cut to one byte, so the caller must pass settings that fit.
void appendLineSettings(Bytes& out, const LineSettings& settings) {
    appendComPort(out, commandCode(Command::SetBaudrate),
                  bigEndian32(static_cast<std::uint32_t>(settings.baud)));
    const std::uint8_t size[] = {static_cast<std::uint8_t>(settings.dataBits)};
    appendComPort(out, commandCode(Command::SetDatasize), size);
    const std::uint8_t parity[] = {parityValue(settings.parity)};
    appendComPort(out, commandCode(Command::SetParity), parity);
    const std::uint8_t stop[] = {static_cast<std::uint8_t>(settings.stopBits)};
    appendComPort(out, commandCode(Command::SetStopsize), stop);
}

std::optional<HostPort> parseHostPort(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        // When the bracket is the last character, substr starts at the very end, which is allowed
        // and gives an empty view, so "[::1]" without a port is refused here. "[::1]:2217" gives
        // host ::1 and port 2217.
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":")
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // An IPv6 address needs its brackets, or its last group would read as the port.
        if (host.find(':') != std::string_view::npos)
            return std::nullopt;
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The number must fill the whole port text, so "23x" fails on the end pointer. from_chars
    // accepts a minus sign, hence the test below zero; port 0 passes.
    if (host.empty() || port.empty() || ec != std::errc{} || end != port.data() + port.size() ||
        number < 0 || number > 65535)
        return std::nullopt;
    return HostPort{.host = std::string(host), .port = number};
}

// Extends the last event while it is data, so a run of plain bytes becomes one event, even across
// feed calls if the caller keeps the vector. Any other event in between starts a new one, which
// keeps data and commands in their order of arrival.
void Decoder::addData(std::uint8_t byte, std::vector<Event>& events) {
    if (events.empty() || events.back().kind != Event::Kind::Data)
        events.push_back(Event{});
    events.back().payload.push_back(byte);
}

void Decoder::addSubnegotiationByte(std::uint8_t byte, std::vector<Event>& events) {
    if (dropping_)
        return;
    // Tested before the byte is stored, so a payload of exactly the limit is still delivered and
    // the next byte drops it. Dropped is reported once, at that moment; the remaining bytes are
    // swallowed until the subnegotiation ends.
    if (sub_.payload.size() == kLongestSubnegotiation) {
        dropping_ = true;
        events.push_back(Event{.kind = Event::Kind::Dropped, .option = sub_.option, .payload = {}});
        sub_.payload = Bytes{};
        return;
    }
    sub_.payload.push_back(byte);
}

// The state lives in the members, so a sequence may be split at any byte between two calls. Events
// are appended; the vector is not cleared.
void Decoder::feed(std::span<const std::uint8_t> bytes, std::vector<Event>& events) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
        case State::Data:
            if (byte == telnet::kIac)
                state_ = State::Iac;
            else
                addData(byte, events);
            break;
        case State::Iac:
            if (byte == telnet::kIac) {
                addData(byte, events);
                state_ = State::Data;
            } else if (byte >= telnet::kWill) {
                verb_ = byte;
                state_ = State::Verb;
            } else if (byte == telnet::kSb) {
                state_ = State::SbOption;
            } else {
                // Other commands have no option byte and are skipped without an event.
                state_ = State::Data;
            }
            break;
        case State::Verb:
            events.push_back(Event{
                .kind = Event::Kind::Negotiation, .verb = verb_, .option = byte, .payload = {}});
            state_ = State::Data;
            break;
        case State::SbOption:
            sub_ = Event{.kind = Event::Kind::Subnegotiation, .option = byte, .payload = {}};
            dropping_ = false;
            state_ = State::SbData;
            break;
        case State::SbData:
            if (byte == telnet::kIac)
                state_ = State::SbIac;
            else
                addSubnegotiationByte(byte, events);
            break;
        case State::SbIac:
            if (byte == telnet::kIac) {
                addSubnegotiationByte(byte, events);
                state_ = State::SbData;
                break;
            }
            // A dropped subnegotiation has already been reported and must not be delivered as
            // well.
            if (!dropping_)
                events.push_back(std::move(sub_));
            sub_ = Event{};
            dropping_ = false;
            state_ = State::Data;
            // A command other than SE ends the subnegotiation too, and is then a command.
            if (byte != telnet::kSe) {
                state_ = State::Iac;
                // Steps back so that the loop reads this byte again as a command: in IAC SB 44 1
                // IAC WILL 1 the WILL ends the subnegotiation and then opens a negotiation. At
                // index 0 the unsigned counter wraps, and the loop's increment brings it back to
                // 0.
                --i;
            }
            break;
        }
    }
}

// Only records what is wanted; nothing is sent before request or receive. Options in neither list
// are refused when the peer raises them.
Negotiation::Negotiation(std::span<const std::uint8_t> local,
                         std::span<const std::uint8_t> remote) {
    for (const std::uint8_t option : local)
        options_[option].localWanted = true;
    for (const std::uint8_t option : remote)
        options_[option].remoteWanted = true;
}

// Asks for each wanted option that is neither on nor already asked for, so a repeated call sends
// nothing twice while answers are outstanding.
void Negotiation::request(Bytes& out) {
    for (std::size_t option = 0; option < options_.size(); ++option) {
        OptionState& s = options_[option];
        if (s.localWanted && !s.localOn && !s.localPending) {
            s.localPending = true;
            appendNegotiation(out, telnet::kWill, static_cast<std::uint8_t>(option));
        }
        if (s.remoteWanted && !s.remoteOn && !s.remotePending) {
            s.remotePending = true;
            appendNegotiation(out, telnet::kDo, static_cast<std::uint8_t>(option));
        }
    }
}

void Negotiation::receive(std::uint8_t verb, std::uint8_t option, Bytes& out) {
    OptionState& s = options_[option];
    // Each case: an answer to our own pending request is not answered again.
    switch (verb) {
    case telnet::kWill:
        // An unwanted offer is refused with DONT. A wanted one is switched on and confirmed with
        // DO, unless this WILL is itself the answer to our DO. A WILL for an option already on
        // gets no reply, which keeps two peers from acknowledging each other for ever.
        if (!s.remoteWanted) {
            appendNegotiation(out, telnet::kDont, option);
        } else if (!s.remoteOn) {
            s.remoteOn = true;
            if (!s.remotePending)
                appendNegotiation(out, telnet::kDo, option);
        }
        s.remotePending = false;
        break;
    case telnet::kWont:
        // A refusal of our pending request is taken silently, while switching off an option that
        // was on is confirmed with DONT. With both flags cleared, a later request call asks again.
        if (s.remoteOn || s.remotePending) {
            if (!s.remotePending)
                appendNegotiation(out, telnet::kDont, option);
            s.remoteOn = false;
            s.remotePending = false;
        }
        break;
    // The mirror image of WILL for our own side: the answers are WILL and WONT, and the local
    // flags change.
    case telnet::kDo:
        if (!s.localWanted) {
            appendNegotiation(out, telnet::kWont, option);
        } else if (!s.localOn) {
            s.localOn = true;
            if (!s.localPending)
                appendNegotiation(out, telnet::kWill, option);
        }
        s.localPending = false;
        break;
    case telnet::kDont:
        // A DONT for an option that is neither on nor pending changes nothing and gets no reply.
        if (s.localOn || s.localPending) {
            if (!s.localPending)
                appendNegotiation(out, telnet::kWont, option);
            s.localOn = false;
            s.localPending = false;
        }
        break;
    default:
        break;
    }
}

} // namespace ports::rfc2217
