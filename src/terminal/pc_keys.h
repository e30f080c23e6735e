// The PC key codes the program reads: the codes of the keys that have one, and the scan codes
// that follow the 0 of an extended key, as a PC's BIOS reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace terminal::pc_key {

inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;

// Scan codes of the extended keys: a key arrives as 0 and one of these.
inline constexpr std::uint8_t kScanF1 = 59;
inline constexpr std::uint8_t kScanF2 = 60;
inline constexpr std::uint8_t kScanF3 = 61;
inline constexpr std::uint8_t kScanF4 = 62;
inline constexpr std::uint8_t kScanF5 = 63;
inline constexpr std::uint8_t kScanF6 = 64;
inline constexpr std::uint8_t kScanF7 = 65;
inline constexpr std::uint8_t kScanF8 = 66;
inline constexpr std::uint8_t kScanF9 = 67;
inline constexpr std::uint8_t kScanF10 = 68;
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPageUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPageDown = 81;
inline constexpr std::uint8_t kScanInsert = 82;
inline constexpr std::uint8_t kScanDelete = 83;

// The scan code of an extended key; nullopt for any other key, a lone 0 among them.
constexpr std::optional<std::uint8_t> scanCodeOf(std::string_view key) {
    if (key.size() >= 2 && key[0] == '\0')
        return static_cast<std::uint8_t>(key[1]);
    return std::nullopt;
}

} // namespace terminal::pc_key
