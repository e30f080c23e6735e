// The code page 437 glyph table against known glyphs, its reverse lookup, and what a terminal
// without UTF-8 is sent instead: line-drawing characters for frames, ASCII for the rest.
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/ctype_locale.h"

namespace {

using terminal::cp437::fromUnicode;
using terminal::cp437::lineDrawingOf;
using terminal::cp437::nearestAscii;
using terminal::cp437::toLocaleText;
using terminal::cp437::toUnicode;

// The literal lists the glyphs in byte order without a gap, so position i stands for byte 179 + i;
// position 22, for instance, is ╔ and must be the glyph of byte 201.
TEST(Cp437, ShouldDrawTheBoxDrawingRangeAsItsGlyphs) {
    constexpr std::u32string_view kBoxGlyphs = U"│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌";
    // A glyph lost from the literal would shift the ones after it and leave the last bytes
    // unchecked, so the length is held to the 40 bytes from 179 to 218 first.
    ASSERT_EQ(kBoxGlyphs.size(), 218u - 179u + 1u);
    for (std::size_t i = 0; i < kBoxGlyphs.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(179 + i);
        EXPECT_EQ(toUnicode(byte), kBoxGlyphs[i]) << "byte " << int{byte};
    }
}

TEST(Cp437, ShouldDrawGraphicGlyphsWhereAsciiHasControlCodes) {
    struct Case {
        std::uint8_t byte;
        char32_t glyph;
    };
    // Byte 0 is expected as a blank, not as U+0000, and byte 255 as the no-break space, written as
    // an escape because it would look like an ordinary blank here.
    constexpr Case kCases[] = {
        {0, U' '},   {1, U'☺'},        {3, U'♥'},   {4, U'♦'},   {7, U'•'},   {8, U'◘'},
        {9, U'○'},   {10, U'◙'},       {13, U'♪'},  {16, U'►'},  {24, U'↑'},  {27, U'←'},
        {31, U'▼'},  {32, U' '},       {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'},
        {155, U'¢'}, {158, U'₧'},      {176, U'░'}, {219, U'█'}, {223, U'▀'}, {224, U'α'},
        {225, U'ß'}, {227, U'π'},      {236, U'∞'}, {240, U'≡'}, {248, U'°'}, {251, U'√'},
        {254, U'■'}, {255, U'\u00A0'},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(toUnicode(c.byte), c.glyph) << "byte " << int{c.byte};
    }
}

TEST(Cp437, ShouldDrawEveryFrameWithTheLineDrawingCharacterOfItsShape) {
    // Each shape in its single, double and mixed forms; a terminal's set has single lines only.
    struct Shape {
        std::u32string_view frames;
        char line;
    };
    constexpr Shape kShapes[] = {
        {U"┌╔╓╒", 'l'}, {U"┐╗╖╕", 'k'}, {U"└╚╙╘", 'm'}, {U"┘╝╜╛", 'j'},
        {U"├╠╟╞", 't'}, {U"┤╣╢╡", 'u'}, {U"┬╦╥╤", 'w'}, {U"┴╩╨╧", 'v'},
        {U"┼╬╫╪", 'n'}, {U"─═", 'q'},   {U"│║", 'x'},
    };
    // Counts the glyphs checked: nine shapes of four and two of two make 40, the size of the range
    // 179 to 218, so a shape left incomplete fails the test.
    int frames = 0;
    for (const Shape& shape : kShapes) {
        for (const char32_t glyph : shape.frames) {
            // The result is used without a test, so a glyph added to the table must have a byte in
            // the code page.
            const std::uint8_t byte = *fromUnicode(glyph);
            EXPECT_EQ(lineDrawingOf(byte), shape.line) << "byte " << int{byte};
            ++frames;
        }
    }
    EXPECT_EQ(frames, 218 - 179 + 1);
    // 178 and 219 lie directly outside the frame range and catch a bound that is off by one.
    for (const int byte : {0, 65, 176, 178, 219, 220, 254}) {
        EXPECT_EQ(lineDrawingOf(static_cast<std::uint8_t>(byte)), '\0') << "byte " << byte;
    }
}

TEST(Cp437, ShouldGiveEveryByteAPrintableNearestAscii) {
    struct Case {
        std::uint8_t byte;
        char ascii;
    };
    constexpr Case kCases[] = {
        {0, ' '},   {1, 'o'},   {16, '>'},  {24, '^'},  {27, '<'},  {32, ' '},
        {65, 'A'},  {126, '~'}, {128, 'C'}, {130, 'e'}, {154, 'U'}, {164, 'n'},
        {179, '|'}, {186, '|'}, {196, '-'}, {201, '+'}, {205, '='}, {219, '#'},
        {225, 'B'}, {241, '+'}, {248, 'o'}, {255, ' '},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(nearestAscii(c.byte), c.ascii) << "byte " << int{c.byte};
    }
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        const char ascii = nearestAscii(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(ascii >= ' ' && ascii <= '~') << "byte " << byte;
        // Printable ASCII has to come through unchanged; only the other bytes are approximated.
        if (byte >= 32 && byte <= 126) {
            EXPECT_EQ(ascii, static_cast<char>(byte));
        }
    }
}

TEST(Cp437, ShouldFindEveryByteBackFromItsGlyph) {
    // Byte 0 draws as a blank, which belongs to byte 32.
    for (int byte = 1; byte < 256; ++byte) {
        // The round trip works only while bytes 1 to 255 have distinct glyphs, since two bytes
        // sharing one could not both be found back.
        const auto found = fromUnicode(toUnicode(static_cast<std::uint8_t>(byte)));
        ASSERT_TRUE(found.has_value()) << "byte " << byte;
        EXPECT_EQ(*found, byte);
    }
    EXPECT_EQ(fromUnicode(U' '), std::uint8_t{32});
}

TEST(Cp437, ShouldHaveNoByteForCharactersOutsideTheCodePage) {
    // The control codes have no byte although bytes 1, 27 and 127 exist: those bytes draw ☺, ← and
    // ⌂, and are found by these glyphs alone.
    for (char32_t codePoint : {U'\0', U'\x01', U'\x1B', U'\x7F', U'\x80', U'\x9B', U'€', U'ő'}) {
        EXPECT_FALSE(fromUnicode(codePoint).has_value())
            << "U+" << std::hex << static_cast<std::uint32_t>(codePoint);
    }
}

TEST(Cp437, ShouldWriteGlyphsInTheLocalesEncodingOrRefuseThem) {
    struct Case {
        const char* locale;
        std::string_view bytes;
        std::optional<std::string_view> expected; // nothing: refused
    };
    // One glyph the locale cannot encode refuses the whole text: "x\xC9" yields nothing in POSIX,
    // not even the x.
    constexpr Case kCases[] = {
        {"C.UTF-8", "Ab 1~\\*.DAT", "Ab 1~\\*.DAT"},
        {"C.UTF-8", "\x82.DAT", "\xC3\xA9.DAT"},
        {"C.UTF-8", "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {"C.UTF-8", "\xE1\xFF", "\xC3\x9F\xC2\xA0"},
        {"C.UTF-8", "", ""},
        {"C", "Ab 1~\\*.DAT", "Ab 1~\\*.DAT"},
        {"C", "\x82.DAT", std::nullopt},
        {"POSIX", "x\xC9", std::nullopt},
    };
    for (const Case& c : kCases) {
        const testing_support::CtypeLocale locale(c.locale);
        // The expected bytes hold only in the named locale, so the test stops if it could not be
        // set.
        ASSERT_TRUE(locale.set()) << c.locale;
        const auto text = toLocaleText(c.bytes);
        EXPECT_EQ(text.has_value(), c.expected.has_value()) << c.locale << " " << c.bytes;
        if (text && c.expected) {
            EXPECT_EQ(*text, *c.expected) << c.locale;
        }
    }
}

} // namespace
