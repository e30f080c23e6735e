// The key decoder and the key input on any bytes: the same keys for any split of the input into
// reads that come within the escape delay, each key well formed and taken from at most the
// longest report's bytes, and a report decided early never one that more bytes would change.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_cuts.h"
#include "terminal/key_decoder.h"
#include "terminal/key_input.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s, in %zu bytes\n", what, input.size());
    std::abort();
}

// The keys of the reads, all at one moment, then those decoded once the delay is over.
std::vector<std::string> keysOf(const std::vector<std::string_view>& reads) {
    terminal::KeyInput input(-1);
    std::vector<std::string> keys;
    for (const std::string_view read : reads) {
        input.append(read);
        while (auto key = input.nextKey(0))
            keys.push_back(std::move(*key));
    }
    while (input.hasBytes())
        if (auto key = input.nextKey(terminal::kEscapeDelayUs))
            keys.push_back(std::move(*key));
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::CutStream stream = fuzzing::cutStream(data, size);
    const auto text = [](std::span<const std::uint8_t> bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const std::string_view bytes = text(stream.whole);

    for (std::string_view rest = bytes; !rest.empty();) {
        const auto key = terminal::decodeKey(rest, true);
        if (!key || key->length == 0 || key->length > rest.size() ||
            key->length > terminal::kLongestKeyReport)
            fail("no progress, or a key of more than its input", bytes);
        const bool single = key->key.size() == 1 && key->key[0] != '\0';
        const bool extended = key->key.size() == 2 && key->key[0] == '\0';
        if (!single && !extended)
            fail("a key that is neither a byte nor 0 and a scan code", bytes);
        if (const auto early = terminal::decodeKey(rest, false);
            early && (early->key != key->key || early->length != key->length))
            fail("a key decided before its end differs from the whole", bytes);
        rest.remove_prefix(key->length);
    }

    std::vector<std::string_view> reads;
    for (const auto piece : stream.pieces)
        reads.push_back(text(piece));
    if (keysOf({bytes}) != keysOf(reads))
        fail("a split of the input gives other keys", bytes);
    return 0;
}
