// The translation of curses key reports into PC key codes.
#include "platform/key_translation.h"

#include "platform/cp437.h"

#include <array>
#include <curses.h>

namespace platform {
namespace {

struct ExtendedKey {
    int curses;
    std::uint8_t scan;
};

// The keypad corner codes are what some terminals send for the keypad's Home, PgUp, End and
// PgDn; Find and Select are what terminfo calls the keys sending ESC [1~ and ESC [4~.
constexpr std::array kExtendedKeys = {
    ExtendedKey{.curses = KEY_UP, .scan = 72},     ExtendedKey{.curses = KEY_DOWN, .scan = 80},
    ExtendedKey{.curses = KEY_LEFT, .scan = 75},   ExtendedKey{.curses = KEY_RIGHT, .scan = 77},
    ExtendedKey{.curses = KEY_HOME, .scan = 71},   ExtendedKey{.curses = KEY_END, .scan = 79},
    ExtendedKey{.curses = KEY_PPAGE, .scan = 73},  ExtendedKey{.curses = KEY_NPAGE, .scan = 81},
    ExtendedKey{.curses = KEY_IC, .scan = 82},     ExtendedKey{.curses = KEY_DC, .scan = 83},
    ExtendedKey{.curses = KEY_A1, .scan = 71},     ExtendedKey{.curses = KEY_A3, .scan = 73},
    ExtendedKey{.curses = KEY_C1, .scan = 79},     ExtendedKey{.curses = KEY_C3, .scan = 81},
    ExtendedKey{.curses = KEY_FIND, .scan = 71},   ExtendedKey{.curses = KEY_SELECT, .scan = 79},
    ExtendedKey{.curses = KEY_BTAB, .scan = 15},   ExtendedKey{.curses = KEY_F(1), .scan = 59},
    ExtendedKey{.curses = KEY_F(2), .scan = 60},   ExtendedKey{.curses = KEY_F(3), .scan = 61},
    ExtendedKey{.curses = KEY_F(4), .scan = 62},   ExtendedKey{.curses = KEY_F(5), .scan = 63},
    ExtendedKey{.curses = KEY_F(6), .scan = 64},   ExtendedKey{.curses = KEY_F(7), .scan = 65},
    ExtendedKey{.curses = KEY_F(8), .scan = 66},   ExtendedKey{.curses = KEY_F(9), .scan = 67},
    ExtendedKey{.curses = KEY_F(10), .scan = 68},  ExtendedKey{.curses = KEY_F(11), .scan = 133},
    ExtendedKey{.curses = KEY_F(12), .scan = 134},
};

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlBackspace = 127;
// A PC reports Ctrl+2 / Ctrl+Space, the keys that type NUL, as an extended key with scan 3.
constexpr std::uint8_t kNulScan = 3;

std::string extended(std::uint8_t scan) {
    return std::string{'\0', static_cast<char>(scan)};
}
std::string single(std::uint8_t byte) {
    return std::string(1, static_cast<char>(byte));
}

std::string translateKeyCode(std::uint32_t code) {
    if (code == kCtrlBackspaceKeyCode) {
        return single(kCtrlBackspace);
    }
    switch (code) {
    case KEY_BACKSPACE:
        return single(kBackspace);
    case KEY_ENTER:
        return single(kEnter);
    default:
        break;
    }
    for (const ExtendedKey& key : kExtendedKeys) {
        if (static_cast<std::uint32_t>(key.curses) == code) {
            return extended(key.scan);
        }
    }
    return {};
}

std::string translateCharacter(std::uint32_t code) {
    if (code == 0) {
        return extended(kNulScan);
    }
    // The terminal's Backspace sends DEL whenever terminfo does not know it as a key.
    if (code == 127) {
        return single(kBackspace);
    }
    if (code < 128) {
        return single(static_cast<std::uint8_t>(code));
    }
    if (auto byte = cp437::fromUnicode(static_cast<char32_t>(code))) {
        return single(*byte);
    }
    return {};
}

} // namespace

std::string translateKey(std::uint32_t code, bool isKeyCode) {
    return isKeyCode ? translateKeyCode(code) : translateCharacter(code);
}

} // namespace platform
