// Code page 437 glyph table and colour index mapping for reading the emulated terminal.
#include "e2e/screen_text.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace e2e {
namespace {

// The full code page, with the PC's graphic glyphs for 1-31 and 127 (not the control codes that
// generic converters give), because the program draws those glyphs.
constexpr std::array<char32_t, 256> kCp437 = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// Glyphs that other code page 437 tables use for the same byte.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 8> kLookAlikes = {{
    {U'\u03B2', 0xE1}, // beta for sharp s
    {U'\u03BC', 0xE6}, // Greek mu for the micro sign
    {U'\u2126', 0xEA}, // ohm sign for omega
    {U'\u03D5', 0xED}, // phi symbol
    {U'\u2205', 0xED}, // empty set
    {U'\u2208', 0xEE}, // element of, for epsilon
    {U'\u22C5', 0xFA}, // dot operator for the middle dot
    {U'\u2211', 0xE4}, // summation for sigma
}};

// One glyph and the byte that draws it, a row of the table cp437FromCodepoint searches.
struct ReverseEntry {
    char32_t codepoint;
    std::uint8_t byte;
};

// Sorted by code point; byte 0 is left out so that a blank reads back as 32.
const std::array<ReverseEntry, 255 + kLookAlikes.size()>& reverseTable() {
    // Built on the first call and kept for the program's life, so the sort runs once and the
    // returned reference stays valid. The array has exactly 263 places: 255 for bytes 1 to 255 and
    // 8 for the look-alikes, and both loops together fill them all.
    static const auto table = [] {
        std::array<ReverseEntry, 255 + kLookAlikes.size()> t{};
        std::size_t n = 0;
        for (int b = 1; b < 256; ++b) {
            t[n++] = {kCp437[static_cast<std::size_t>(b)], static_cast<std::uint8_t>(b)};
        }
        // The look-alikes only lead into the code page: U+03B2 reads as 0xE1, but 0xE1 is still
        // drawn as U+00DF. A code point added here must not stand in kCp437 already, or the lookup
        // could find either entry.
        for (const auto& [cp, b] : kLookAlikes) {
            t[n++] = {cp, b};
        }
        // kCp437 is in byte order, not code point order, and the binary search in
        // cp437FromCodepoint needs ascending code points.
        std::sort(t.begin(), t.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
            return a.codepoint < b.codepoint;
        });
        return t;
    }();
    return table;
}

// Decodes one code point from the front of text; nothing for malformed input.
std::optional<char32_t> takeUtf8(std::string_view& text) {
    // The text must not be empty; cp437 checks that before each call. The cast keeps bytes from
    // 0x80 up positive where char is signed, so the comparisons below hold.
    const auto lead = static_cast<unsigned char>(text[0]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead byte's high bits tell how many bytes follow, and its low bits begin the code
        // point.
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot begin a character.
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before the loop reads past it.
    if (text.size() < static_cast<std::size_t>(extra) + 1) {
        return std::nullopt;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits. For E2 95 94 the value goes from 2 to 0x95 to
        // 0x2554, the corner ╔.
        cp = (cp << 6) | (next & 0x3F);
    }
    // The view moves on only after a whole sequence has been decoded; on failure the caller's text
    // is unchanged.
    text.remove_prefix(static_cast<std::size_t>(extra) + 1);
    return cp;
}

} // namespace

char32_t codepointFromCp437(std::uint8_t byte) {
    // The table has 256 entries, so no byte can index outside it.
    return kCp437[byte];
}

std::optional<std::uint8_t> cp437FromCodepoint(char32_t codepoint) {
    const auto& table = reverseTable();
    // Finds the first entry not below the code point. That is a match only if it is equal, hence
    // the second test below: U+00E9 finds byte 0x82, while a code point between two entries lands
    // on the higher one.
    const auto it =
        std::lower_bound(table.begin(), table.end(), codepoint,
                         [](const ReverseEntry& e, char32_t cp) { return e.codepoint < cp; });
    if (it == table.end() || it->codepoint != codepoint) {
        return std::nullopt;
    }
    return it->byte;
}

// Converts one code point at a time, so the result has one byte for each character, which is also
// one screen cell: the 15 UTF-8 bytes of "╔═══╗" become 5.
std::string cp437(std::string_view utf8) {
    std::string out;
    std::string_view rest = utf8;
    while (!rest.empty()) {
        const auto cp = takeUtf8(rest);
        if (!cp) {
            // Throwing makes a mistyped expectation fail as itself, not as a screen that does not
            // match.
            throw std::invalid_argument("malformed UTF-8 in expected screen text");
        }
        const auto byte = cp437FromCodepoint(*cp);
        if (!byte) {
            throw std::invalid_argument(
                "expected screen text holds a character code page 437 lacks");
        }
        out.push_back(static_cast<char>(*byte));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    // The limits are the largest values that 7, 11 and 16 bits hold, plus one. Each further byte
    // carries six bits under the mark 0x80, the reverse of takeUtf8: U+2554 gives E2 95 94.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8FromCp437(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Without the cast a signed char such as 0xC9 would be widened from a negative number.
        appendUtf8(out, codepointFromCp437(static_cast<std::uint8_t>(c)));
    }
    return out;
}

int pcColourFromCursesIndex(int index) {
    if (index < 0 || index > 15) {
        return -1;
    }
    // Bits 1 and 3 stay, bit 0 moves to bit 2 and bit 2 to bit 0. So 1 becomes 4, 3 becomes 6 and
    // 12 becomes 9. Applying it twice gives the index back, so it also maps PC colours to curses.
    return (index & 0b1010) | ((index & 1) << 2) | ((index >> 2) & 1);
}

} // namespace e2e
