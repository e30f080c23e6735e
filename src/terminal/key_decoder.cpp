// The key decoder: terminal key reports (escape sequences, control bytes, UTF-8) as PC key codes.
#include "terminal/key_decoder.h"

#include "terminal/cp437.h"
#include "terminal/pc_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace terminal {
namespace {

namespace pc = pc_key;

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// A PC key code: an ordinary byte, or an extended key (0 and its scan code); kNoCode where a PC
// reports nothing for the key.
using PcCode = std::uint16_t;
constexpr PcCode kExtended = 0x100;
constexpr PcCode kNoCode = 0xFFFF;
constexpr PcCode ext(std::uint8_t scan) {
    return kExtended | scan;
}
constexpr PcCode chr(std::uint8_t byte) {
    return byte;
}

enum class Named : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Tab,
    Enter,
    Backspace,
    Esc,
    Begin, // the keypad's centre key, which a PC does not report
};

struct BiosKey {
    Named key;
    PcCode plain;
    PcCode shift;
    PcCode ctrl;
    PcCode alt;
};

// What the BIOS of an enhanced keyboard reports for each key, alone and with one modifier. On a
// PC Shift does not change the grey cursor keys.
// clang-format off
constexpr std::array kBiosKeys = {
    BiosKey{.key = Named::Up,        .plain = ext(pc::kScanUp),       .shift = ext(pc::kScanUp),       .ctrl = ext(141),      .alt = ext(152)},
    BiosKey{.key = Named::Down,      .plain = ext(pc::kScanDown),     .shift = ext(pc::kScanDown),     .ctrl = ext(145),      .alt = ext(160)},
    BiosKey{.key = Named::Left,      .plain = ext(pc::kScanLeft),     .shift = ext(pc::kScanLeft),     .ctrl = ext(115),      .alt = ext(155)},
    BiosKey{.key = Named::Right,     .plain = ext(pc::kScanRight),    .shift = ext(pc::kScanRight),    .ctrl = ext(116),      .alt = ext(157)},
    BiosKey{.key = Named::Home,      .plain = ext(pc::kScanHome),     .shift = ext(pc::kScanHome),     .ctrl = ext(119),      .alt = ext(151)},
    BiosKey{.key = Named::End,       .plain = ext(pc::kScanEnd),      .shift = ext(pc::kScanEnd),      .ctrl = ext(117),      .alt = ext(159)},
    BiosKey{.key = Named::PageUp,    .plain = ext(pc::kScanPageUp),   .shift = ext(pc::kScanPageUp),   .ctrl = ext(132),      .alt = ext(153)},
    BiosKey{.key = Named::PageDown,  .plain = ext(pc::kScanPageDown), .shift = ext(pc::kScanPageDown), .ctrl = ext(118),      .alt = ext(161)},
    BiosKey{.key = Named::Insert,    .plain = ext(pc::kScanInsert),   .shift = ext(pc::kScanInsert),   .ctrl = ext(146),      .alt = ext(162)},
    BiosKey{.key = Named::Delete,    .plain = ext(pc::kScanDelete),   .shift = ext(pc::kScanDelete),   .ctrl = ext(147),      .alt = ext(163)},
    BiosKey{.key = Named::F1,        .plain = ext(pc::kScanF1),       .shift = ext(84),                .ctrl = ext(94),       .alt = ext(104)},
    BiosKey{.key = Named::F2,        .plain = ext(pc::kScanF2),       .shift = ext(85),                .ctrl = ext(95),       .alt = ext(105)},
    BiosKey{.key = Named::F3,        .plain = ext(pc::kScanF3),       .shift = ext(86),                .ctrl = ext(96),       .alt = ext(106)},
    BiosKey{.key = Named::F4,        .plain = ext(pc::kScanF4),       .shift = ext(87),                .ctrl = ext(97),       .alt = ext(107)},
    BiosKey{.key = Named::F5,        .plain = ext(pc::kScanF5),       .shift = ext(88),                .ctrl = ext(98),       .alt = ext(108)},
    BiosKey{.key = Named::F6,        .plain = ext(pc::kScanF6),       .shift = ext(89),                .ctrl = ext(99),       .alt = ext(109)},
    BiosKey{.key = Named::F7,        .plain = ext(pc::kScanF7),       .shift = ext(90),                .ctrl = ext(100),      .alt = ext(110)},
    BiosKey{.key = Named::F8,        .plain = ext(pc::kScanF8),       .shift = ext(91),                .ctrl = ext(101),      .alt = ext(111)},
    BiosKey{.key = Named::F9,        .plain = ext(pc::kScanF9),       .shift = ext(92),                .ctrl = ext(102),      .alt = ext(112)},
    BiosKey{.key = Named::F10,       .plain = ext(pc::kScanF10),      .shift = ext(93),                .ctrl = ext(103),      .alt = ext(113)},
    BiosKey{.key = Named::F11,       .plain = ext(133),               .shift = ext(135),               .ctrl = ext(137),      .alt = ext(139)},
    BiosKey{.key = Named::F12,       .plain = ext(134),               .shift = ext(136),               .ctrl = ext(138),      .alt = ext(140)},
    BiosKey{.key = Named::Tab,       .plain = chr(pc::kTab),          .shift = ext(15),                .ctrl = ext(148),      .alt = ext(165)},
    BiosKey{.key = Named::Enter,     .plain = chr(pc::kEnter),        .shift = chr(pc::kEnter),        .ctrl = chr(10),       .alt = ext(28)},
    BiosKey{.key = Named::Backspace, .plain = chr(pc::kBackspace),    .shift = chr(pc::kBackspace),    .ctrl = chr(127),      .alt = ext(14)},
    BiosKey{.key = Named::Esc,       .plain = chr(pc::kEsc),          .shift = chr(pc::kEsc),          .ctrl = chr(pc::kEsc), .alt = ext(1)},
};
// clang-format on

// Alt with the letters a-z, and with the keys of the digit row.
constexpr std::array<std::uint8_t, 26> kAltLetterScans = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                          36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                          31, 20, 22, 47, 17, 45, 21, 44};
constexpr std::string_view kDigitRow = "1234567890-=";
constexpr std::uint8_t kAltDigitRowFirstScan = 120;

// Ctrl+2 (and so Ctrl+Space and Ctrl+@, which terminals send as NUL) is 0 and 3 on a PC.
constexpr PcCode kCtrlTwo = ext(3);

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    bool other = false; // Super, Hyper or Meta, which a PC keyboard lacks
};

// The modifier parameter of xterm and CSI u reports: 1 plus a bit each for Shift, Alt, Ctrl,
// then Super, Hyper, Meta; Caps Lock and Num Lock (64, 128) are states, not modifiers.
Modifiers modifiersOf(std::uint32_t parameter) {
    if (parameter <= 1) {
        return {};
    }
    const std::uint32_t bits = parameter - 1;
    return Modifiers{.shift = (bits & 1) != 0,
                     .alt = (bits & 2) != 0,
                     .ctrl = (bits & 4) != 0,
                     .other = (bits & ~std::uint32_t{1 | 2 | 4 | 64 | 128}) != 0};
}

Modifiers withAlt(Modifiers m, bool alt) {
    m.alt = m.alt || alt;
    return m;
}

// A PC gives Alt precedence over Ctrl, and Ctrl over Shift.
PcCode namedCode(Named key, Modifiers m) {
    if (m.other) {
        return kNoCode;
    }
    for (const BiosKey& bios : kBiosKeys) {
        if (bios.key == key) {
            return m.alt ? bios.alt : m.ctrl ? bios.ctrl : m.shift ? bios.shift : bios.plain;
        }
    }
    return kNoCode;
}

PcCode altCharacterCode(char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        c += U'a' - U'A';
    }
    if (c >= U'a' && c <= U'z') {
        return ext(kAltLetterScans[c - U'a']);
    }
    if (c < 128) {
        if (const auto at = kDigitRow.find(static_cast<char>(c)); at != std::string_view::npos) {
            return ext(static_cast<std::uint8_t>(kAltDigitRowFirstScan + at));
        }
    }
    return kNoCode;
}

PcCode ctrlCharacterCode(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
        return chr(static_cast<std::uint8_t>(c & 0x1F));
    }
    switch (c) {
    case U' ':
    case U'@':
    case U'2':
        return kCtrlTwo;
    case U'[':
        return chr(27);
    case U'\\':
        return chr(28);
    case U']':
        return chr(29);
    case U'^':
    case U'6':
        return chr(30);
    case U'_':
    case U'-':
        return chr(31);
    default:
        return kNoCode;
    }
}

// A character key with modifiers; shifted is the character Shift makes of it, when the terminal
// said.
PcCode characterCode(char32_t c, Modifiers m, char32_t shifted = 0) {
    if (m.other) {
        return kNoCode;
    }
    if (m.alt) {
        return altCharacterCode(c);
    }
    if (m.ctrl) {
        return ctrlCharacterCode(c);
    }
    if (m.shift) {
        if (shifted != 0) {
            c = shifted;
        } else if (c >= U'a' && c <= U'z') {
            c -= U'a' - U'A';
        }
    }
    if (c >= U' ' && c <= U'~') {
        return chr(static_cast<std::uint8_t>(c));
    }
    if (c < 0xA0) {
        return kNoCode; // a control code is no character typed
    }
    const auto byte = cp437::fromUnicode(c);
    return byte ? chr(*byte) : kNoCode;
}

DecodedKey keyOf(PcCode code, std::size_t length) {
    if (code == kNoCode) {
        return DecodedKey{.key = std::string(kUnassignedKey), .length = length};
    }
    if ((code & kExtended) != 0) {
        return DecodedKey{.key = std::string{'\0', static_cast<char>(code & 0xFF)},
                          .length = length};
    }
    return DecodedKey{.key = std::string(1, static_cast<char>(code)), .length = length};
}

DecodedKey unassigned(std::size_t length) {
    return keyOf(kNoCode, length);
}

// The keys CSI u reports by a code of the Unicode private use area (with the disambiguating
// mode, the keypad's keys).
struct PrivateKey {
    char32_t code;
    char32_t character; // 0: the key is named
    Named named;
};
// clang-format off
constexpr std::array kPrivateKeys = {
    PrivateKey{57399, U'0', {}}, PrivateKey{57400, U'1', {}}, PrivateKey{57401, U'2', {}},
    PrivateKey{57402, U'3', {}}, PrivateKey{57403, U'4', {}}, PrivateKey{57404, U'5', {}},
    PrivateKey{57405, U'6', {}}, PrivateKey{57406, U'7', {}}, PrivateKey{57407, U'8', {}},
    PrivateKey{57408, U'9', {}}, PrivateKey{57409, U'.', {}}, PrivateKey{57410, U'/', {}},
    PrivateKey{57411, U'*', {}}, PrivateKey{57412, U'-', {}}, PrivateKey{57413, U'+', {}},
    PrivateKey{57414, 0, Named::Enter}, PrivateKey{57415, U'=', {}}, PrivateKey{57416, U',', {}},
    PrivateKey{57417, 0, Named::Left}, PrivateKey{57418, 0, Named::Right},
    PrivateKey{57419, 0, Named::Up}, PrivateKey{57420, 0, Named::Down},
    PrivateKey{57421, 0, Named::PageUp}, PrivateKey{57422, 0, Named::PageDown},
    PrivateKey{57423, 0, Named::Home}, PrivateKey{57424, 0, Named::End},
    PrivateKey{57425, 0, Named::Insert}, PrivateKey{57426, 0, Named::Delete},
};
// clang-format on

// A key given by its character code, as CSI u and xterm's modifyOtherKeys report it.
PcCode codeKey(std::uint32_t code, Modifiers m, std::uint32_t shifted) {
    switch (code) {
    case 9:
        return namedCode(Named::Tab, m);
    case 13:
        return namedCode(Named::Enter, m);
    case 27:
        return namedCode(Named::Esc, m);
    case 8:
    case 127:
        return namedCode(Named::Backspace, m);
    default:
        break;
    }
    for (const PrivateKey& key : kPrivateKeys) {
        if (key.code == code) {
            return key.character != 0 ? characterCode(key.character, m) : namedCode(key.named, m);
        }
    }
    if (code > 0x10FFFF || shifted > 0x10FFFF) {
        return kNoCode;
    }
    return characterCode(static_cast<char32_t>(code), m, static_cast<char32_t>(shifted));
}

struct TildeKey {
    std::uint8_t number;
    Named key;
    bool shift; // rxvt and the Linux console send Shift+F3 to Shift+F10 as F13 to F20
};
// The VT220's editing and function keys (CSI n ~); 7 and 8 are rxvt's Home and End.
constexpr std::array kTildeKeys = {
    TildeKey{1, Named::Home, false},   TildeKey{2, Named::Insert, false},
    TildeKey{3, Named::Delete, false}, TildeKey{4, Named::End, false},
    TildeKey{5, Named::PageUp, false}, TildeKey{6, Named::PageDown, false},
    TildeKey{7, Named::Home, false},   TildeKey{8, Named::End, false},
    TildeKey{11, Named::F1, false},    TildeKey{12, Named::F2, false},
    TildeKey{13, Named::F3, false},    TildeKey{14, Named::F4, false},
    TildeKey{15, Named::F5, false},    TildeKey{17, Named::F6, false},
    TildeKey{18, Named::F7, false},    TildeKey{19, Named::F8, false},
    TildeKey{20, Named::F9, false},    TildeKey{21, Named::F10, false},
    TildeKey{23, Named::F11, false},   TildeKey{24, Named::F12, false},
    TildeKey{25, Named::F3, true},     TildeKey{26, Named::F4, true},
    TildeKey{28, Named::F5, true},     TildeKey{29, Named::F6, true},
    TildeKey{31, Named::F7, true},     TildeKey{32, Named::F8, true},
    TildeKey{33, Named::F9, true},     TildeKey{34, Named::F10, true},
};

PcCode tildeKey(std::uint32_t number, Modifiers m) {
    for (const TildeKey& key : kTildeKeys) {
        if (key.number == number) {
            m.shift = m.shift || key.shift;
            return namedCode(key.key, m);
        }
    }
    return kNoCode;
}

struct FinalKey {
    char final;
    Named key;
};
// The keys that xterm and its followers report by the final byte alone: CSI 1;mod X, SS3 X.
constexpr std::array kFinalKeys = {
    FinalKey{'A', Named::Up},   FinalKey{'B', Named::Down},  FinalKey{'C', Named::Right},
    FinalKey{'D', Named::Left}, FinalKey{'H', Named::Home},  FinalKey{'F', Named::End},
    FinalKey{'P', Named::F1},   FinalKey{'Q', Named::F2},    FinalKey{'R', Named::F3},
    FinalKey{'S', Named::F4},   FinalKey{'E', Named::Begin},
};

std::optional<Named> finalKey(char final) {
    for (const FinalKey& key : kFinalKeys) {
        if (key.final == final) {
            return key.key;
        }
    }
    return std::nullopt;
}

// rxvt: Shift+arrows as CSI a-d, Ctrl+arrows as SS3 a-d.
std::optional<Named> rxvtArrow(char final) {
    switch (final) {
    case 'a':
        return Named::Up;
    case 'b':
        return Named::Down;
    case 'c':
        return Named::Right;
    case 'd':
        return Named::Left;
    default:
        return std::nullopt;
    }
}

// The numeric parameters of a sequence: fields split by ';', each with sub-parameters split by
// ':'; an empty one is 0.
struct Parameters {
    static constexpr std::size_t kFields = 4;
    static constexpr std::size_t kSubfields = 3;
    std::array<std::array<std::uint32_t, kSubfields>, kFields> values{};
    std::size_t count = 0;

    std::uint32_t at(std::size_t field, std::size_t sub = 0) const {
        return field < count ? values[field][sub] : 0;
    }
};

std::optional<Parameters> parseParameters(std::string_view body) {
    // Far above every key number and code point, so that a long run of digits cannot overflow.
    constexpr std::uint32_t kCap = 10'000'000;
    Parameters p;
    if (body.empty()) {
        return p;
    }
    p.count = 1;
    std::size_t field = 0;
    std::size_t sub = 0;
    for (const char c : body) {
        if (c >= '0' && c <= '9') {
            if (sub < Parameters::kSubfields) {
                auto& value = p.values[field][sub];
                value = std::min(kCap, value * 10 + static_cast<std::uint32_t>(c - '0'));
            }
        } else if (c == ';') {
            if (++field == Parameters::kFields) {
                return std::nullopt;
            }
            sub = 0;
            ++p.count;
        } else if (c == ':') {
            ++sub; // sub-parameters past the ones a key report uses are ignored
        } else {
            return std::nullopt;
        }
    }
    return p;
}

// CSI 1;mod X and SS3 mod X: the first field, when there are two, is 1.
std::optional<Modifiers> finalKeyModifiers(const Parameters& p) {
    if (p.count <= 1) {
        return p.at(0) <= 1 ? Modifiers{} : modifiersOf(p.at(0));
    }
    if (p.count == 2 && p.at(0) <= 1) {
        return modifiersOf(p.at(1));
    }
    return std::nullopt;
}

PcCode csiKey(std::string_view body, char final, bool alt) {
    const auto p = parseParameters(body);
    if (!p) {
        return kNoCode; // private markers, intermediates: terminal reports, not keys
    }
    if (const auto key = finalKey(final)) {
        const auto m = finalKeyModifiers(*p);
        return m ? namedCode(*key, withAlt(*m, alt)) : kNoCode;
    }
    if (const auto arrow = rxvtArrow(final); arrow && p->count == 0) {
        return namedCode(*arrow, Modifiers{.shift = true, .alt = alt});
    }
    const Modifiers m = withAlt(modifiersOf(p->at(1, 0)), alt);
    switch (final) {
    case 'Z': {
        auto tab = finalKeyModifiers(*p);
        if (!tab) {
            return kNoCode;
        }
        tab->shift = true;
        return namedCode(Named::Tab, withAlt(*tab, alt));
    }
    case '~':
        if (p->at(0) == 27 && p->count == 3) {
            return codeKey(p->at(2), m, 0);
        }
        return p->count <= 2 ? tildeKey(p->at(0), m) : kNoCode;
    case 'u': {
        constexpr std::uint32_t kReleaseEvent = 3;
        if (p->at(1, 1) == kReleaseEvent) {
            return kNoCode;
        }
        return codeKey(p->at(0, 0), m, p->at(0, 1));
    }
    // rxvt's modified editing and function keys: CSI n $ Shift, CSI n ^ Ctrl, CSI n @ both.
    case '$':
        return p->count == 1 ? tildeKey(p->at(0), Modifiers{.shift = true, .alt = alt}) : kNoCode;
    case '^':
        return p->count == 1 ? tildeKey(p->at(0), Modifiers{.alt = alt, .ctrl = true}) : kNoCode;
    case '@':
        return p->count == 1
                   ? tildeKey(p->at(0), Modifiers{.shift = true, .alt = alt, .ctrl = true})
                   : kNoCode;
    default:
        return kNoCode;
    }
}

// The keypad in application mode: SS3 j to SS3 y, and SS3 X for its equals sign.
constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyX";
constexpr std::string_view kKeypadCharacters = "*+,-./0123456789=";

PcCode ss3Key(std::string_view body, char final, bool alt) {
    const auto p = parseParameters(body);
    const auto parsed = p ? finalKeyModifiers(*p) : std::nullopt;
    if (!parsed) {
        return kNoCode;
    }
    const Modifiers m = withAlt(*parsed, alt);
    if (const auto key = finalKey(final)) {
        return namedCode(*key, m);
    }
    if (const auto arrow = rxvtArrow(final)) {
        return namedCode(*arrow, Modifiers{.alt = m.alt, .ctrl = true});
    }
    if (final == 'M') {
        return namedCode(Named::Enter, m);
    }
    if (const auto at = kKeypadFinals.find(final); at != std::string_view::npos) {
        return characterCode(static_cast<unsigned char>(kKeypadCharacters[at]), m);
    }
    return kNoCode;
}

bool isParameterOrIntermediate(char c) {
    return c >= 0x20 && c <= 0x3F;
}
bool isFinal(char c) {
    return c >= 0x40 && c <= 0x7E;
}
bool isDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ESC and one character that would have begun a longer sequence, but nothing of it followed:
// Alt with that character.
DecodedKey altWith(char c) {
    return keyOf(altCharacterCode(static_cast<unsigned char>(c)), 2);
}

// A sequence that ends, broken or cut short, after length bytes.
DecodedKey brokenSequence(std::string_view input, std::size_t length) {
    return length == 2 ? altWith(input[1]) : unassigned(length);
}

std::optional<DecodedKey> decodeCsi(std::string_view input, bool complete, bool alt) {
    for (std::size_t pos = 2; pos < input.size(); ++pos) {
        const char c = input[pos];
        const std::string_view body = input.substr(2, pos - 2);
        // rxvt ends its Shift keys with '$', which is an intermediate byte to everyone else.
        const bool rxvtShift = c == '$' && isDigits(body);
        if (isFinal(c) || rxvtShift) {
            if (c == '[' && body.empty()) {
                // The Linux console's F1-F5: CSI [ A to CSI [ E.
                if (pos + 1 == input.size()) {
                    return complete ? std::optional{unassigned(pos + 1)} : std::nullopt;
                }
                const char key = input[pos + 1];
                if (key >= 'A' && key <= 'E') {
                    const auto f = static_cast<Named>(static_cast<int>(Named::F1) + (key - 'A'));
                    return keyOf(namedCode(f, Modifiers{.alt = alt}), pos + 2);
                }
                return unassigned(isFinal(key) ? pos + 2 : pos + 1);
            }
            return keyOf(csiKey(body, c, alt), pos + 1);
        }
        if (!isParameterOrIntermediate(c)) {
            return brokenSequence(input, pos);
        }
    }
    return complete ? std::optional{brokenSequence(input, input.size())} : std::nullopt;
}

std::optional<DecodedKey> decodeSs3(std::string_view input, bool complete, bool alt) {
    std::size_t pos = 2;
    while (pos < input.size() && isParameterOrIntermediate(input[pos]) && input[pos] >= 0x30) {
        ++pos;
    }
    if (pos == input.size()) {
        return complete ? std::optional{brokenSequence(input, pos)} : std::nullopt;
    }
    if (!isFinal(input[pos])) {
        return brokenSequence(input, pos);
    }
    return keyOf(ss3Key(input.substr(2, pos - 2), input[pos], alt), pos + 1);
}

// OSC, DCS, SOS, PM and APC: a string ended by ST (ESC \) or BEL.
std::optional<DecodedKey> decodeControlString(std::string_view input, bool complete) {
    for (std::size_t pos = 2; pos < input.size(); ++pos) {
        if (input[pos] == kBel) {
            return unassigned(pos + 1);
        }
        if (input[pos] == kEsc && pos + 1 < input.size()) {
            // Any other sequence ends the string unterminated, and is a report of its own.
            return input[pos + 1] == '\\' ? unassigned(pos + 2) : brokenSequence(input, pos);
        }
    }
    // Cut short with nothing more coming: all of it is the one report.
    return complete ? std::optional{brokenSequence(input, input.size())} : std::nullopt;
}

// ESC, intermediate bytes, a final byte.
std::optional<DecodedKey> decodeEscIntermediate(std::string_view input, bool complete) {
    std::size_t pos = 2;
    while (pos < input.size() && input[pos] >= 0x20 && input[pos] <= 0x2F) {
        ++pos;
    }
    if (pos == input.size()) {
        return complete ? std::optional{brokenSequence(input, pos)} : std::nullopt;
    }
    const char c = input[pos];
    return c >= 0x30 && c <= 0x7E ? unassigned(pos + 1) : brokenSequence(input, pos);
}

std::optional<DecodedKey> decodeAt(std::string_view input, bool complete, bool alt);

std::optional<DecodedKey> decodeEscape(std::string_view input, bool complete, bool alt) {
    if (input.size() == 1) {
        return complete ? std::optional{keyOf(namedCode(Named::Esc, Modifiers{.alt = alt}), 1)}
                        : std::nullopt;
    }
    const char next = input[1];
    switch (next) {
    case '[':
        return decodeCsi(input, complete, alt);
    case 'O':
        return decodeSs3(input, complete, alt);
    case 'P':
    case ']':
    case 'X':
    case '^':
    case '_':
        return decodeControlString(input, complete);
    case '\t':
        // The Linux console's Back Tab.
        return keyOf(namedCode(Named::Tab, Modifiers{.shift = true, .alt = alt}), 2);
    default:
        break;
    }
    if (next >= 0x20 && next <= 0x2F) {
        return decodeEscIntermediate(input, complete);
    }
    if (next >= 0x30 && next <= 0x7E) {
        return altWith(next);
    }
    if (alt) {
        // Alt is given once: ESC ESC ESC is Alt+Esc, then what the last ESC begins.
        return keyOf(namedCode(Named::Esc, Modifiers{.alt = true}), 1);
    }
    // ESC before any other key report is Alt with that key (rxvt: ESC ESC [ A is Alt+Up).
    auto inner = decodeAt(input.substr(1), complete, true);
    if (inner) {
        ++inner->length;
    }
    return inner;
}

struct Utf8 {
    enum class Kind { Character, Truncated, Invalid } kind;
    char32_t codePoint = 0;
    std::size_t length = 1;
};

Utf8 decodeUtf8(std::string_view input) {
    const auto lead = static_cast<unsigned char>(input[0]);
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte, narrower after some leads
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return Utf8{.kind = Utf8::Kind::Invalid};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == input.size()) {
            return Utf8{.kind = Utf8::Kind::Truncated};
        }
        const auto byte = static_cast<unsigned char>(input[i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
            return Utf8{.kind = Utf8::Kind::Invalid};
        }
        value = (value << 6) | (byte & 0x3F);
    }
    return Utf8{.kind = Utf8::Kind::Character, .codePoint = value, .length = length};
}

PcCode controlByteCode(unsigned char c, bool alt) {
    switch (c) {
    case 0:
        return alt ? kNoCode : kCtrlTwo;
    case 8:   // Ctrl+H, and Backspace where the terminal sends BS
    case 127: // Backspace
        return namedCode(Named::Backspace, Modifiers{.alt = alt});
    case 9:
        return namedCode(Named::Tab, Modifiers{.alt = alt});
    case 13:
        return namedCode(Named::Enter, Modifiers{.alt = alt});
    default:
        return alt ? kNoCode : chr(c);
    }
}

std::optional<DecodedKey> decodeAt(std::string_view input, bool complete, bool alt) {
    const auto first = static_cast<unsigned char>(input[0]);
    if (first == kEsc) {
        return decodeEscape(input, complete, alt);
    }
    if (first < 0x20 || first == 0x7F) {
        return keyOf(controlByteCode(first, alt), 1);
    }
    if (first < 0x80) {
        return keyOf(characterCode(first, Modifiers{.alt = alt}), 1);
    }
    const Utf8 utf8 = decodeUtf8(input);
    switch (utf8.kind) {
    case Utf8::Kind::Character:
        return keyOf(characterCode(utf8.codePoint, Modifiers{.alt = alt}), utf8.length);
    case Utf8::Kind::Truncated:
        if (!complete) {
            return std::nullopt;
        }
        [[fallthrough]];
    case Utf8::Kind::Invalid:
        // A byte that is no UTF-8 is the key of the code page byte of its value.
        return keyOf(alt ? kNoCode : chr(first), 1);
    }
    return unassigned(1);
}

} // namespace

std::optional<DecodedKey> decodeKey(std::string_view input, bool complete) {
    if (input.empty()) {
        return std::nullopt;
    }
    if (input.size() >= kLongestKeyReport) {
        return decodeAt(input.substr(0, kLongestKeyReport), true, false);
    }
    return decodeAt(input, complete, false);
}

} // namespace terminal
