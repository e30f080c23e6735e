// A fuzz input that is a stream and where to cut it: eight bytes of cut bits (a cut after byte i
// of the stream where bit i % 64 is set), then the stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace fuzzing {

struct CutStream {
    std::span<const std::uint8_t> whole;
    std::vector<std::span<const std::uint8_t>> pieces; // the whole, cut; none when it is empty
};

inline CutStream cutStream(const std::uint8_t* data, std::size_t size) {
    std::uint64_t cuts = 0;
    const std::size_t head = std::min(size, sizeof cuts);
    std::memcpy(&cuts, data, head);
    CutStream stream{.whole = std::span(data + head, size - head), .pieces = {}};
    std::size_t from = 0;
    for (std::size_t i = 0; i < stream.whole.size(); ++i) {
        if ((cuts >> (i % 64) & 1) != 0 || i + 1 == stream.whole.size()) {
            stream.pieces.push_back(stream.whole.subspan(from, i + 1 - from));
            from = i + 1;
        }
    }
    return stream;
}

} // namespace fuzzing
