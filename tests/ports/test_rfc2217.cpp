// Tests of the Telnet framing, the serial-port commands and the option negotiation, on bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/rfc2217.h"

namespace ports::rfc2217 {
namespace {

using namespace telnet;

// Taking ints lets plain numbers and the named telnet constants share one list without narrowing
// errors. The cast keeps the low eight bits, so a value above 255 would wrap silently.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Events as text, to compare and print: D[41 42] N[251 0] S44[1 ...], X44[] for one dropped.
std::string describe(const std::vector<Event>& events) {
    // Every entry ends in a bracket and a space, the last one too, so expected strings must carry
    // that trailing space.
    std::string text;
    for (const auto& e : events) {
        switch (e.kind) {
        case Event::Kind::Data:
            text += "D[";
            break;
        case Event::Kind::Negotiation:
            // Verb and option are printed inside the bracket, which the shared code after the
            // switch closes. The payload loop still runs, so a payload on a negotiation would show
            // up as a mismatch.
            text += "N[" + std::to_string(e.verb) + " " + std::to_string(e.option);
            break;
        case Event::Kind::Subnegotiation:
            text += "S" + std::to_string(e.option) + "[";
            break;
        case Event::Kind::Dropped:
            text += "X" + std::to_string(e.option) + "[";
            break;
        }
        for (std::size_t i = 0; i < e.payload.size(); ++i)
            text += (i ? " " : "") + std::to_string(e.payload[i]);
        text += "] ";
    }
    return text;
}

// IAC SB 44 107 and then 7s with every fifth byte a 255 (doubled on the wire), length bytes of
// payload in all, 107 included; closed by IAC SE when ended.
std::uint8_t payloadByte(std::size_t i) {
    // Length 6 gives 107 7 7 7 7 255: index 0 is tested first, because 0 % 5 is 0 as well and
    // would otherwise make it a 255.
    return i == 0 ? 107 : i % 5 == 0 ? 255 : 7;
}

// The length counts payload bytes before doubling, so length 6 puts seven value bytes on the wire.
// This lets the cases at the limit show that the decoder counts decoded bytes, not wire bytes.
Bytes subnegotiation(std::size_t length, bool ended = true) {
    Bytes out = bytes({255, 250, 44});
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(payloadByte(i));
        if (payloadByte(i) == 255)
            out.push_back(255);
    }
    // Without the closing pair the decoder is left inside the subnegotiation, so whatever the
    // caller appends is read in that state.
    if (ended)
        out.insert(out.end(), {255, 240});
    return out;
}

// That subnegotiation's payload as describe shows it.
std::string described(std::size_t length) {
    // Each 255 appears once here, since the decoder has already undone the doubling.
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += (i ? " " : "") + std::to_string(payloadByte(i));
    return text;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct DecodeCase {
    const char* what;
    Bytes stream;
    std::string expected;
};

TEST(Rfc2217Decoder, ShouldSplitTheStreamWhereverItIsCut) {
    // In the doubled-IAC case the tail 255 255 255 240 is read from the left: the first two make
    // one value byte 255, the last two are the IAC SE that closes. Pairing from the other end
    // would lose the value byte.
    const std::vector<DecodeCase> cases{
        {"plain data, one event", bytes({65, 0, 13, 10}), "D[65 0 13 10] "},
        {"a doubled IAC is one 255", bytes({1, 255, 255, 2}), "D[1 255 2] "},
        {"negotiation between data", bytes({65, 255, 251, 0, 66}), "D[65] N[251 0] D[66] "},
        {"one-byte commands are dropped", bytes({65, 255, 241, 255, 249, 66}), "D[65 66] "},
        {"subnegotiation with a doubled IAC in its value",
         bytes({255, 250, 44, 101, 0, 0, 255, 255, 255, 240}), "S44[101 0 0 255] "},
        {"IAC other than SE ends a subnegotiation and stands as a command",
         bytes({255, 250, 44, 7, 255, 253, 3}), "S44[7] N[253 3] "},
        {"a subnegotiation of the longest length kept, doubled IACs counted once, is kept",
         subnegotiation(kLongestSubnegotiation) + bytes({65}),
         "S44[" + described(kLongestSubnegotiation) + "] D[65] "},
        {"one byte longer is dropped whole, and that is said once",
         subnegotiation(kLongestSubnegotiation + 1) + bytes({65}), "X44[] D[65] "},
        {"a dropped one that never ends drops all that follows",
         subnegotiation(3 * kLongestSubnegotiation, false), "X44[] "},
        {"a command ends a dropped one too",
         subnegotiation(kLongestSubnegotiation + 1, false) + bytes({255, 253, 3, 66}),
         "X44[] N[253 3] D[66] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Event> whole;
        // A temporary decoder starts each case fresh, which matters because some streams stop in
        // the middle of a subnegotiation.
        Decoder().feed(c.stream, whole);
        EXPECT_EQ(describe(whole), c.expected);
        // Fed a byte at a time, the same events, data runs apart.
        Decoder split;
        // One decoder must serve all the calls here: an IAC can arrive in one call and its verb
        // and option in the next two, so the state between them has to survive.
        std::vector<Event> pieces;
        for (std::uint8_t b : c.stream)
            split.feed(std::span(&b, 1), pieces);
        // Only neighbouring data events are joined. 65 0 13 10 arrives as four events and becomes
        // one, while D[65] N[251 0] D[66] stays three. Dropped events are not joined, so a drop
        // reported once per byte would fail the comparison.
        std::vector<Event> merged;
        for (auto& e : pieces) {
            if (e.kind == Event::Kind::Data && !merged.empty() &&
                merged.back().kind == Event::Kind::Data)
                merged.back().payload.insert(merged.back().payload.end(), e.payload.begin(),
                                             e.payload.end());
            else
                merged.push_back(e);
        }
        EXPECT_EQ(describe(merged), c.expected);
    }
}

TEST(Rfc2217Encoding, ShouldDoubleIacInDataAndInCommandValues) {
    Bytes data;
    // Five bytes become eight: each of the three 255s is doubled, the 0 and 13 pass unchanged.
    appendData(data, bytes({0, 255, 13, 255, 255}));
    EXPECT_EQ(data, bytes({0, 255, 255, 13, 255, 255, 255, 255}));

    Bytes baud;
    // 0x0000FFFF is chosen because its two low bytes are both 255, so the value takes six bytes on
    // the wire instead of four.
    appendComPort(baud, commandCode(Command::SetBaudrate), bigEndian32(0x0000FFFF));
    EXPECT_EQ(baud, bytes({255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}));
    std::vector<Event> back;
    Decoder().feed(baud, back);
    ASSERT_EQ(back.size(), 1u);
    // The decoded payload is 1 0 0 255 255; subspan(1) steps over the command code to reach the
    // four value bytes.
    EXPECT_EQ(readBigEndian32(std::span(back[0].payload).subspan(1)), 0xFFFFu);
}

TEST(Rfc2217Encoding, ShouldProgramEachFrameWithFourCommands) {
    struct Case {
        LineSettings line;
        Bytes expected;
    };
    // Each setting travels in its own IAC SB 44 ... IAC SE, in the order speed, data size, parity,
    // stop size. 9600 is 0x2580 and 300 is 0x012C, sent high byte first.
    const std::vector<Case> cases{
        {{.baud = 9600, .dataBits = 7, .parity = Parity::Even, .stopBits = 2},
         bytes({255, 250, 44,  1,  0, 0, 0x25, 0x80, 255, 240, 255, 250, 44, 2,   7,  255,
                240, 255, 250, 44, 3, 3, 255,  240,  255, 250, 44,  4,   2,  255, 240})},
        {{.baud = 300, .dataBits = 8, .parity = Parity::Space, .stopBits = 1},
         bytes({255, 250, 44,  1,  0, 0, 0x01, 0x2C, 255, 240, 255, 250, 44, 2,   8,  255,
                240, 255, 250, 44, 3, 5, 255,  240,  255, 250, 44,  4,   1,  255, 240})},
    };
    for (const auto& c : cases) {
        Bytes out;
        appendLineSettings(out, c.line);
        EXPECT_EQ(out, c.expected) << c.line.baud;
    }
    for (const Parity p : {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space})
        EXPECT_EQ(parityFromValue(parityValue(p)), p);
    // Values on either side of the valid ones must give no parity rather than a default.
    EXPECT_EQ(parityFromValue(0), std::nullopt);
    EXPECT_EQ(parityFromValue(6), std::nullopt);
}

TEST(Rfc2217Address, ShouldReadHostAndPort) {
    struct Case {
        const char* text;
        std::optional<HostPort> expected;
    };
    // An IPv6 address needs its brackets, since in ::1:2217 the last colon could belong to the
    // address. Port 0 is accepted, 65536 is one past what 16 bits hold, and trailing characters
    // after the digits refuse the whole text.
    const std::vector<Case> cases{
        {"127.0.0.1:2217", HostPort{"127.0.0.1", 2217}},
        {"portserver.example:7001", HostPort{"portserver.example", 7001}},
        {"[::1]:0", HostPort{"::1", 0}},
        {"::1:2217", std::nullopt},
        {"host", std::nullopt},
        {":2217", std::nullopt},
        {"host:", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:22x", std::nullopt},
        {"[::1]2217", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHostPort(c.text), c.expected) << c.text;
}

// Two sides wired together: every answer is delivered until neither has more to say.
int converse(Negotiation& a, Negotiation& b) {
    Bytes toB;
    Bytes toA;
    // Both sides ask before either has read anything, so their requests cross on the way.
    a.request(toB);
    b.request(toA);
    int rounds = 0;
    // The cap turns an endless exchange into a return value of 20, which the caller treats as
    // failure, instead of a hung test.
    while ((!toA.empty() || !toB.empty()) && rounds < 20) {
        ++rounds;
        // Answers go to separate buffers, so a round reads only what the previous round sent.
        Bytes nextA;
        Bytes nextB;
        std::vector<Event> events;
        // A new decoder per round is enough because each buffer holds whole commands, none cut at
        // its end.
        Decoder().feed(toB, events);
        for (const auto& e : events)
            b.receive(e.verb, e.option, nextA);
        // feed adds to the vector, so without this the events meant for b would be handed to a as
        // well.
        events.clear();
        Decoder().feed(toA, events);
        for (const auto& e : events)
            a.receive(e.verb, e.option, nextB);
        toA = std::move(nextA);
        toB = std::move(nextB);
    }
    return rounds;
}

TEST(Rfc2217Negotiation, ShouldAgreeWithoutLoopingAndRefuseWhatIsNotOffered) {
    // The local list holds what a side offers to do itself, the remote list what it accepts from
    // its peer. An option comes on in one direction only if it is in one side's local list and the
    // other's remote list, as the com port option is here from client to server.
    const std::uint8_t clientLocal[] = {kBinary, kSuppressGoAhead, kComPortOption};
    const std::uint8_t clientRemote[] = {kBinary, kSuppressGoAhead};
    const std::uint8_t serverLocal[] = {kBinary};
    const std::uint8_t serverRemote[] = {kBinary, kComPortOption};
    Negotiation client(clientLocal, clientRemote);
    Negotiation server(serverLocal, serverRemote);
    EXPECT_LT(converse(client, server), 20) << "the two sides kept answering each other";
    EXPECT_TRUE(client.localOn(kBinary) && client.remoteOn(kBinary));
    EXPECT_TRUE(client.localOn(kComPortOption));
    EXPECT_TRUE(server.remoteOn(kComPortOption));
    // The server neither does nor accepts SGA: both of the client's requests are refused.
    EXPECT_FALSE(client.localOn(kSuppressGoAhead) || client.remoteOn(kSuppressGoAhead));
    // Settled is separate from on: the refused option counts as settled too, because its answer
    // has come.
    EXPECT_TRUE(client.settled(kSuppressGoAhead) && client.settled(kComPortOption));

    // An option turned off later is acknowledged once, and a repeated DONT is not answered.
    Bytes out;
    client.receive(kDont, kComPortOption, out);
    EXPECT_EQ(out, bytes({255, kWont, kComPortOption}));
    // receive appends, so the first answer must go before the emptiness check can mean anything.
    out.clear();
    client.receive(kDont, kComPortOption, out);
    EXPECT_TRUE(out.empty());
    client.receive(kWill, 24, out); // terminal type: not accepted
    EXPECT_EQ(out, bytes({255, kDont, 24}));
}

} // namespace
} // namespace ports::rfc2217
