// Code page 437: the glyph each screen byte shows, and the byte a typed character stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal::cp437 {

// The Unicode code point drawn for a screen byte. The graphic glyphs of 1-31 and 127 are the
// PC's, not control codes; 0 draws as a blank.
char32_t toUnicode(std::uint8_t byte) noexcept;

// A glyph in UTF-8: one to three bytes, as every glyph of the table lies below U+10000.
struct Utf8Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t length = 0;
};

// The glyph a screen byte shows, in UTF-8.
Utf8Glyph toUtf8(std::uint8_t byte) noexcept;

// The line-drawing character, as terminfo's acsc names them ('q' a horizontal line, 'l' the upper
// left corner, 'x' a vertical line...), that draws a frame byte (179-218), double lines as
// single ones, since a terminal's line-drawing set has single lines only; 0 for any other byte.
char lineDrawingOf(std::uint8_t byte) noexcept;

// The ASCII character nearest to a byte's glyph, for a terminal that can show nothing else: the
// byte itself for 32-126, a blank for 0, letters without their accents, '+', '-', '=' and '|' for
// frames, '#' for blocks and shades, a look-alike for the graphic glyphs of 1-31 and 127.
char nearestAscii(std::uint8_t byte) noexcept;

// The byte whose glyph is codePoint, or nothing when code page 437 has no such glyph.
// Control code points have none: a typed control key is translated before it gets here.
std::optional<std::uint8_t> fromUnicode(char32_t codePoint) noexcept;

// Screen bytes as the glyphs they show, written in the character encoding of the current locale
// (LC_CTYPE), as names for the file system are; nothing when a glyph has no character there.
std::optional<std::string> toLocaleText(std::string_view bytes);

} // namespace terminal::cp437
