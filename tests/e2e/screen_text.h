// Translates what a terminal shows back into the program's terms: code page 437 bytes and PC
// colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace e2e {

// The glyph the program draws for a code page 437 byte; 0 draws as a blank.
char32_t codepointFromCp437(std::uint8_t byte);

// The code page 437 byte whose glyph is the code point, or nothing when no byte draws it. A few
// look-alike code points (Greek beta for sharp s, micro sign for mu...) are accepted as well.
std::optional<std::uint8_t> cp437FromCodepoint(char32_t codepoint);

// UTF-8 text as the code page 437 bytes that draw it, so tests can write "╔═══╗" for the bytes
// 201 205 205 205 187. Throws std::invalid_argument for bad UTF-8 or a character with no byte.
std::string cp437(std::string_view utf8);

// Code page 437 bytes as the UTF-8 text of their glyphs, for failure messages.
std::string utf8FromCp437(std::string_view bytes);

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codepoint);

// The PC colour (0-15) that a curses colour index (0-15) stands for: bits 0 and 2 are swapped
// (curses 1 is red, PC 1 is blue). Indexes outside 0-15 give -1.
int pcColourFromCursesIndex(int index);

} // namespace e2e
