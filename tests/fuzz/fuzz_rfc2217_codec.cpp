// The Telnet and serial-port codec on any byte stream: the same events however the stream is
// cut between feeds, subnegotiations held within their bound, events that encode back to a stream
// giving them again, and option negotiation that answers each verb at most once and settles.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_cuts.h"
#include "ports/rfc2217.h"

namespace {

namespace rfc = ports::rfc2217;
namespace tn = rfc::telnet;

// Consecutive data events as one: a feed ends the data event it is in.
std::vector<rfc::Event> merged(const std::vector<rfc::Event>& events) {
    std::vector<rfc::Event> out;
    for (const rfc::Event& e : events) {
        if (e.kind == rfc::Event::Kind::Data && !out.empty() &&
            out.back().kind == rfc::Event::Kind::Data)
            out.back().payload.insert(out.back().payload.end(), e.payload.begin(), e.payload.end());
        else
            out.push_back(e);
    }
    return out;
}

bool same(const rfc::Event& a, const rfc::Event& b) {
    return a.kind == b.kind && a.verb == b.verb && a.option == b.option && a.payload == b.payload;
}

bool same(const std::vector<rfc::Event>& a, const std::vector<rfc::Event>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The stream the events stand for, each written as an encoder writes it.
rfc::Bytes encoded(const std::vector<rfc::Event>& events) {
    rfc::Bytes out;
    for (const rfc::Event& e : events) {
        switch (e.kind) {
        case rfc::Event::Kind::Data:
            rfc::appendData(out, e.payload);
            break;
        case rfc::Event::Kind::Negotiation:
            rfc::appendNegotiation(out, e.verb, e.option);
            break;
        case rfc::Event::Kind::Subnegotiation:
            out.insert(out.end(), {tn::kIac, tn::kSb, e.option});
            for (const std::uint8_t b : e.payload) {
                out.push_back(b);
                if (b == tn::kIac)
                    out.push_back(b);
            }
            out.insert(out.end(), {tn::kIac, tn::kSe});
            break;
        case rfc::Event::Kind::Dropped:
            break;
        }
    }
    return out;
}

constexpr std::uint8_t kClientLocal[] = {tn::kBinary, tn::kSuppressGoAhead, tn::kComPortOption};
constexpr std::uint8_t kClientRemote[] = {tn::kBinary, tn::kSuppressGoAhead};

// Negotiations in a stream of bytes, by verb and option.
std::vector<std::array<std::uint8_t, 2>> verbsIn(const rfc::Bytes& bytes) {
    rfc::Decoder decoder;
    std::vector<rfc::Event> events;
    decoder.feed(bytes, events);
    std::vector<std::array<std::uint8_t, 2>> verbs;
    for (const rfc::Event& e : events)
        if (e.kind == rfc::Event::Kind::Negotiation)
            verbs.push_back({e.verb, e.option});
    return verbs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::CutStream input = fuzzing::cutStream(data, size);
    const std::span<const std::uint8_t> stream = input.whole;
    std::vector<rfc::Event> whole;
    rfc::Decoder one;
    one.feed(stream, whole);
    std::vector<rfc::Event> pieces;
    rfc::Decoder cut;
    for (const auto piece : input.pieces)
        cut.feed(piece, pieces);
    if (!same(merged(whole), merged(pieces)))
        fail("a cut stream decodes to other events");

    bool dropped = false;
    for (const rfc::Event& e : whole) {
        if (e.kind == rfc::Event::Kind::Subnegotiation &&
            e.payload.size() > rfc::kLongestSubnegotiation)
            fail("a subnegotiation held past its bound");
        dropped = dropped || e.kind == rfc::Event::Kind::Dropped;
    }
    // A stream cut off inside a command ends without it; what it completed encodes back.
    if (!dropped) {
        std::vector<rfc::Event> again;
        rfc::Decoder decoder;
        decoder.feed(encoded(whole), again);
        if (!same(merged(whole), merged(again)))
            fail("events encoded and decoded again differ");
    }

    // The client's side of the negotiation against the stream's verbs as a peer's: at most one
    // answer to each, and only the verbs a negotiation uses.
    rfc::Negotiation client(kClientLocal, kClientRemote);
    rfc::Bytes requests;
    client.request(requests);
    for (const rfc::Event& e : whole) {
        if (e.kind != rfc::Event::Kind::Negotiation)
            continue;
        rfc::Bytes answer;
        client.receive(e.verb, e.option, answer);
        const auto verbs = verbsIn(answer);
        if (verbs.size() > 1 || answer.size() != 3 * verbs.size())
            fail("more than one answer to a verb");
    }
    // Two sides, one wanting what the stream's first bytes say, settle in a few rounds.
    std::vector<std::uint8_t> local, remote;
    for (std::size_t i = 0; i < std::min<std::size_t>(stream.size(), 8); ++i)
        (i % 2 == 0 ? local : remote).push_back(stream[i]);
    rfc::Negotiation server(local, remote);
    rfc::Bytes toServer = requests, toClient;
    server.request(toClient);
    for (int round = 0; !toServer.empty() || !toClient.empty(); ++round) {
        if (round == 16)
            fail("two sides never stop negotiating");
        rfc::Bytes fromServer, fromClient;
        for (const auto& [verb, option] : verbsIn(toServer))
            server.receive(verb, option, fromServer);
        for (const auto& [verb, option] : verbsIn(toClient))
            client.receive(verb, option, fromClient);
        toServer = std::move(fromClient);
        toClient = std::move(fromServer);
    }
    return 0;
}
