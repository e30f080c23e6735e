// From the bytes a terminal sends for its keys to the PC key codes the program expects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

struct DecodedKey {
    std::string key; // a PC key code: one byte, or '\0' followed by the scan code; never empty
    std::size_t length = 0; // how many input bytes the report took; at least 1
};

// No key report is longer: bytes that still only begin one when this many have come are a report
// cut short, decoded as they stand, so that a paste that opens a report and never ends it is held
// and looked at no further than this, however long it runs.
inline constexpr std::size_t kLongestKeyReport = 4096;

// The key report at the start of input. std::nullopt when input is empty, or when it holds only the
// beginning of a report that more bytes could complete and complete is false; the caller then waits
// up to the escape delay for more bytes and calls again with complete = true, which decodes
// something from any non-empty input (a lone ESC is the key Esc, 27). Only the first
// kLongestKeyReport bytes are looked at.
std::optional<DecodedKey> decodeKey(std::string_view input, bool complete);

// The extended key that stands for any key report with no meaning on a PC: it beeps where keys
// beep and dismisses a message box; no screen gives it a meaning. No PC key has scan code 255.
inline constexpr std::string_view kUnassignedKey{"\0\xff", 2};

} // namespace terminal
