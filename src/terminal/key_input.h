// The terminal's input bytes, read as they come and cut into keys, with the escape delay for a
// report that may still be incomplete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// How long bytes that only begin a key report wait for the rest before they count as they stand.
inline constexpr std::int64_t kEscapeDelayUs = 25'000;

class KeyInput {
public:
    enum class ReadResult { Nothing, Bytes, Gone };

    // fd must be in a mode where read(2) returns at once when nothing is waiting.
    explicit KeyInput(int fd) : fd_(fd) {}

    // Takes every byte the terminal holds now. Gone when the terminal can no longer be read.
    ReadResult readAvailable();

    // Bytes read from the terminal elsewhere, to come after those already read.
    void append(std::string_view bytes);

    // The next whole key among the bytes read, or nothing. Bytes that only begin a report are
    // held until more come or the escape delay since they arrived has passed at nowUs.
    std::optional<std::string> nextKey(std::int64_t nowUs);

    bool hasBytes() const { return begin_ < bytes_.size(); }

    // When held bytes will be decoded as they stand; -1 when none are held.
    std::int64_t heldUntilUs() const {
        return heldSinceUs_ < 0 ? -1 : heldSinceUs_ + kEscapeDelayUs;
    }

private:
    int fd_;
    // Bytes not yet decoded start at begin_; the string is compacted once all are taken, so a
    // paste of any length arrives whole and in order.
    std::string bytes_;
    std::size_t begin_ = 0;
    std::int64_t heldSinceUs_ = -1;
};

} // namespace terminal
