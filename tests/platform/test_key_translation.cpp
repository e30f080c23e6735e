// The translation of curses key reports into PC key codes.
#include "platform/key_translation.h"

#include <gtest/gtest.h>

#include <curses.h>
#include <string>

namespace {

using platform::translateKey;

// Runs tables of curses reports through translateKey and compares the bytes it returns. A report
// is a number plus a flag that tells a curses key code from a typed character, since the number
// alone does not say which it is. The expected strings are one byte, a NUL and a scan code, or
// nothing at all. expectTranslations takes each table and turns both sides into printed numbers
// before comparing them, so a failed row shows its bytes and its name.
struct KeyCase {
    const char* name;
    std::uint32_t code;
    bool isKeyCode;
    std::string expected;
};

// The braces pick the initializer-list constructor, which keeps the leading NUL: ext(72) is the
// two bytes 0 and 72. A plain C string would end at that NUL and come out empty.
std::string ext(int scan) {
    return std::string{'\0', static_cast<char>(scan)};
}
std::string one(int byte) {
    return std::string(1, static_cast<char>(byte));
}

// Writes bytes as decimal numbers, so NUL and control bytes stay readable in a failure: ext(72)
// becomes "0 72 ".
std::string shown(const std::string& text) {
    std::string out;
    // Unsigned, so that byte 130 prints as 130 even where plain char is signed and would give
    // -126.
    for (unsigned char c : text) {
        out += std::to_string(int{c}) + " ";
    }
    return out.empty() ? "(nothing)" : out;
}

void expectTranslations(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
        EXPECT_EQ(shown(translateKey(c.code, c.isKeyCode)), shown(c.expected)) << c.name;
    }
}

TEST(KeyTranslation, ShouldDeliverCursorEditingAndFunctionKeysAsExtendedCodes) {
    expectTranslations({
        {"Up", KEY_UP, true, ext(72)},
        {"Down", KEY_DOWN, true, ext(80)},
        {"Left", KEY_LEFT, true, ext(75)},
        {"Right", KEY_RIGHT, true, ext(77)},
        {"Home", KEY_HOME, true, ext(71)},
        {"End", KEY_END, true, ext(79)},
        {"Find (ESC [1~)", KEY_FIND, true, ext(71)},
        {"Select (ESC [4~)", KEY_SELECT, true, ext(79)},
        {"PgUp", KEY_PPAGE, true, ext(73)},
        {"PgDn", KEY_NPAGE, true, ext(81)},
        {"Ins", KEY_IC, true, ext(82)},
        {"Del", KEY_DC, true, ext(83)},
        {"F1", KEY_F(1), true, ext(59)},
        {"F2", KEY_F(2), true, ext(60)},
        {"F5", KEY_F(5), true, ext(63)},
        {"F10", KEY_F(10), true, ext(68)},
        {"Shift+Tab", KEY_BTAB, true, ext(15)},
    });
}

TEST(KeyTranslation, ShouldDeliverTheControlKeysAsThePcDoes) {
    expectTranslations({
        {"Enter", 13, false, one(13)},
        {"keypad Enter", KEY_ENTER, true, one(13)},
        {"Tab", 9, false, one(9)},
        {"Esc", 27, false, one(27)},
        {"Backspace as DEL", 127, false, one(8)},
        {"Backspace known to terminfo", KEY_BACKSPACE, true, one(8)},
        {"Ctrl+H", 8, false, one(8)},
        {"Ctrl+Backspace reported distinctly", platform::kCtrlBackspaceKeyCode, true, one(127)},
        {"Ctrl+A", 1, false, one(1)},
        {"Ctrl+D", 4, false, one(4)},
        {"Ctrl+S", 19, false, one(19)},
        {"Ctrl+V", 22, false, one(22)},
        {"Ctrl+Z", 26, false, one(26)},
        {"Ctrl+Space (NUL)", 0, false, ext(3)},
    });
}

TEST(KeyTranslation, ShouldDeliverTypedCharactersAsCodePageBytes) {
    expectTranslations({
        {"digit", '5', false, "5"},
        {"capital", 'Y', false, "Y"},
        {"small", 'n', false, "n"},
        {"blank", ' ', false, " "},
        {"e acute", U'é', false, one(130)},
        {"pound sign", U'£', false, one(156)},
        {"sharp s", U'ß', false, one(225)},
        {"box corner", U'┌', false, one(218)},
        {"euro sign (not in the code page)", U'€', false, ""},
        {"C1 control", 0x9B, false, ""},
    });
}

TEST(KeyTranslation, ShouldDeliverNothingForReportsThatAreNoKeys) {
    expectTranslations({
        {"resize", KEY_RESIZE, true, ""},
        {"mouse", KEY_MOUSE, true, ""},
        {"F20", KEY_F(20), true, ""},
        {"unknown key code", KEY_MAX + 40, true, ""},
    });
}

} // namespace
