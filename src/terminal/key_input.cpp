// Reading the terminal's bytes and cutting them into keys with the key decoder.
#include "terminal/key_input.h"

#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace terminal {

// Input collects in one buffer, from the descriptor or from a caller, and leaves it key by key
// from the front as begin_ advances. A report that is still incomplete stays there, with the time
// it was first held, until more bytes finish it or the delay runs out.
void KeyInput::append(std::string_view bytes) {
    // Waiting until half is consumed keeps the bytes moved no more than those dropped: at 100
    // bytes, begin_ 50 compacts, 49 does not.
    if (begin_ > 0 && begin_ >= bytes_.size() / 2) {
        bytes_.erase(0, begin_);
        begin_ = 0;
    }
    bytes_.append(bytes);
}

KeyInput::ReadResult KeyInput::readAvailable() {
    ReadResult result = ReadResult::Nothing;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // After a full chunk, running dry still reports Bytes.
        if (got < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? result : ReadResult::Gone;
        }
        if (got == 0) {
            return result;
        }
        append(std::string_view{chunk.data(), static_cast<std::size_t>(got)});
        result = ReadResult::Bytes;
        if (static_cast<std::size_t>(got) < chunk.size()) {
            return result;
        }
    }
}

std::optional<std::string> KeyInput::nextKey(std::int64_t nowUs) {
    if (begin_ == bytes_.size()) {
        heldSinceUs_ = -1;
        return std::nullopt;
    }
    const std::string_view pending = std::string_view{bytes_}.substr(begin_);
    std::optional<DecodedKey> decoded = decodeKey(pending, false);
    if (!decoded) {
        // Only the first incomplete try starts the clock: held at 1000, the bytes are decoded as
        // they stand from 26000.
        if (heldSinceUs_ < 0) {
            heldSinceUs_ = nowUs;
        }
        if (nowUs < heldSinceUs_ + kEscapeDelayUs) {
            return std::nullopt;
        }
        decoded = decodeKey(pending, true);
    }
    heldSinceUs_ = -1;
    if (!decoded || decoded->length == 0) {
        // Never the case with a decoder that keeps its promise; a byte is dropped rather than
        // the input stalling for ever.
        ++begin_;
        return std::nullopt;
    }
    // The clamp keeps begin_ within the buffer.
    begin_ += std::min(decoded->length, pending.size());
    if (begin_ == bytes_.size()) {
        bytes_.clear();
        begin_ = 0;
    }
    return std::move(decoded->key);
}

} // namespace terminal
