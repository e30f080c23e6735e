// The key decoder: the key reports of each terminal family, cut-short input and bytes that are no
// UTF-8.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using terminal::decodeKey;

// An expected key: a byte, or E(scan) for 0 followed by the scan code.
constexpr int E(int scan) {
    // The offset keeps extended keys apart from plain bytes, which end at 255: E(72) is 1072, and
    // expectedText takes the 1000 off again to print "0;72".
    return 1000 + scan;
}
// Scan code 255 stands in the table wherever a report is consumed but has no key to give, such as
// a key release or a terminal's answer to a query.
constexpr int U = E(255); // the unassigned key

// One input with the keys expected from it. The tests below share these cases: one decodes each
// input to its end, another looks at the first key of each input through all its beginnings.
struct KeyCase {
    const char* family;
    // A view with its own length, made from sv literals, so that a zero byte can be part of the
    // input, as in the case that expects E(3).
    std::string_view input;
    // Five keys fill the array and then no 0 follows, so readers must stop at its end as well.
    // Since 0 is the end mark, a plain zero byte cannot be written as an expected key.
    std::array<int, 5> keys; // the keys the whole input decodes to, in order; 0 ends the list
};

// clang-format off
constexpr std::array kCases = {
    // xterm and the terminals that follow it: CSI 1;mod X, CSI n;mod ~, SS3 X.
    KeyCase{"xterm", "\x1b[A"sv, {E(72)}},        KeyCase{"xterm", "\x1b[B"sv, {E(80)}},
    KeyCase{"xterm", "\x1b[C"sv, {E(77)}},        KeyCase{"xterm", "\x1b[D"sv, {E(75)}},
    KeyCase{"xterm", "\x1bOA"sv, {E(72)}},        KeyCase{"xterm", "\x1bOB"sv, {E(80)}},
    KeyCase{"xterm", "\x1bOC"sv, {E(77)}},        KeyCase{"xterm", "\x1bOD"sv, {E(75)}},
    KeyCase{"xterm", "\x1b[H"sv, {E(71)}},        KeyCase{"xterm", "\x1b[F"sv, {E(79)}},
    KeyCase{"xterm", "\x1bOH"sv, {E(71)}},        KeyCase{"xterm", "\x1bOF"sv, {E(79)}},
    KeyCase{"xterm", "\x1b[2~"sv, {E(82)}},       KeyCase{"xterm", "\x1b[3~"sv, {E(83)}},
    KeyCase{"xterm", "\x1b[5~"sv, {E(73)}},       KeyCase{"xterm", "\x1b[6~"sv, {E(81)}},
    KeyCase{"xterm", "\x1bOP"sv, {E(59)}},        KeyCase{"xterm", "\x1bOQ"sv, {E(60)}},
    KeyCase{"xterm", "\x1bOR"sv, {E(61)}},        KeyCase{"xterm", "\x1bOS"sv, {E(62)}},
    KeyCase{"xterm", "\x1b[15~"sv, {E(63)}},      KeyCase{"xterm", "\x1b[17~"sv, {E(64)}},
    KeyCase{"xterm", "\x1b[18~"sv, {E(65)}},      KeyCase{"xterm", "\x1b[19~"sv, {E(66)}},
    KeyCase{"xterm", "\x1b[20~"sv, {E(67)}},      KeyCase{"xterm", "\x1b[21~"sv, {E(68)}},
    KeyCase{"xterm", "\x1b[23~"sv, {E(133)}},     KeyCase{"xterm", "\x1b[24~"sv, {E(134)}},
    KeyCase{"xterm", "\x1b[Z"sv, {E(15)}},        KeyCase{"xterm", "\x1b[1;2A"sv, {E(72)}},
    KeyCase{"xterm", "\x1b[1;2D"sv, {E(75)}},     KeyCase{"xterm", "\x1b[1;2H"sv, {E(71)}},
    KeyCase{"xterm", "\x1b[3;2~"sv, {E(83)}},     KeyCase{"xterm", "\x1b[1;2P"sv, {E(84)}},
    KeyCase{"xterm", "\x1b[15;2~"sv, {E(88)}},    KeyCase{"xterm", "\x1b[21;2~"sv, {E(93)}},
    KeyCase{"xterm", "\x1b[23;2~"sv, {E(135)}},   KeyCase{"xterm", "\x1b[24;2~"sv, {E(136)}},
    KeyCase{"xterm", "\x1b[1;5A"sv, {E(141)}},    KeyCase{"xterm", "\x1b[1;5B"sv, {E(145)}},
    KeyCase{"xterm", "\x1b[1;5C"sv, {E(116)}},    KeyCase{"xterm", "\x1b[1;5D"sv, {E(115)}},
    KeyCase{"xterm", "\x1b[1;5H"sv, {E(119)}},    KeyCase{"xterm", "\x1b[1;5F"sv, {E(117)}},
    KeyCase{"xterm", "\x1b[5;5~"sv, {E(132)}},    KeyCase{"xterm", "\x1b[6;5~"sv, {E(118)}},
    KeyCase{"xterm", "\x1b[2;5~"sv, {E(146)}},    KeyCase{"xterm", "\x1b[3;5~"sv, {E(147)}},
    KeyCase{"xterm", "\x1b[1;5P"sv, {E(94)}},     KeyCase{"xterm", "\x1b[21;5~"sv, {E(103)}},
    KeyCase{"xterm", "\x1b[24;5~"sv, {E(138)}},   KeyCase{"xterm", "\x1b[1;3A"sv, {E(152)}},
    KeyCase{"xterm", "\x1b[1;3B"sv, {E(160)}},    KeyCase{"xterm", "\x1b[1;3D"sv, {E(155)}},
    KeyCase{"xterm", "\x1b[1;3C"sv, {E(157)}},    KeyCase{"xterm", "\x1b[1;3H"sv, {E(151)}},
    KeyCase{"xterm", "\x1b[1;3F"sv, {E(159)}},    KeyCase{"xterm", "\x1b[5;3~"sv, {E(153)}},
    KeyCase{"xterm", "\x1b[6;3~"sv, {E(161)}},    KeyCase{"xterm", "\x1b[1;3P"sv, {E(104)}},
    KeyCase{"xterm", "\x1b[15;3~"sv, {E(108)}},   KeyCase{"xterm", "\x1b[23;3~"sv, {E(139)}},
    // With two modifiers a PC reports Alt before Ctrl, and Ctrl before Shift.
    KeyCase{"xterm", "\x1b[1;6D"sv, {E(115)}},    KeyCase{"xterm", "\x1b[1;7A"sv, {E(152)}},
    KeyCase{"xterm", "\x1b[1;4P"sv, {E(104)}},    KeyCase{"xterm", "\x1b[1;6Z"sv, {E(148)}},
    KeyCase{"xterm Meta", "\x1b[1;9A"sv, {U}},
    KeyCase{"xterm keypad 5", "\x1b[E"sv, {U}},   KeyCase{"xterm keypad 5", "\x1bOE"sv, {U}},
    KeyCase{"xterm keypad", "\x1bOM"sv, {13}},    KeyCase{"xterm keypad", "\x1bOp"sv, {'0'}},
    KeyCase{"xterm keypad", "\x1bOy"sv, {'9'}},   KeyCase{"xterm keypad", "\x1bOk"sv, {'+'}},
    KeyCase{"xterm keypad", "\x1bOo"sv, {'/'}},   KeyCase{"xterm keypad", "\x1bOX"sv, {'='}},
    KeyCase{"old xterm", "\x1bO2P"sv, {E(84)}},   KeyCase{"old xterm", "\x1bO5A"sv, {E(141)}},
    KeyCase{"modifyOtherKeys", "\x1b[27;5;127~"sv, {127}},
    KeyCase{"modifyOtherKeys", "\x1b[27;3;97~"sv, {E(30)}},
    KeyCase{"modifyOtherKeys", "\x1b[27;5;105~"sv, {9}},
    KeyCase{"modifyOtherKeys", "\x1b[27;2;13~"sv, {13}},
    KeyCase{"modifyOtherKeys", "\x1b[27;5;13~"sv, {10}},
    KeyCase{"modifyOtherKeys", "\x1b[27;5;9~"sv, {E(148)}},

    // The VT220 family: editing keys and F1-F20 as CSI n ~, whatever TERM says.
    KeyCase{"vt220", "\x1b[1~"sv, {E(71)}},       KeyCase{"vt220", "\x1b[4~"sv, {E(79)}},
    KeyCase{"vt220", "\x1b[11~"sv, {E(59)}},      KeyCase{"vt220", "\x1b[12~"sv, {E(60)}},
    KeyCase{"vt220", "\x1b[13~"sv, {E(61)}},      KeyCase{"vt220", "\x1b[14~"sv, {E(62)}},
    KeyCase{"vt220", "\x1b[25~"sv, {E(86)}},      KeyCase{"vt220", "\x1b[28~"sv, {E(88)}},
    KeyCase{"vt220", "\x1b[34~"sv, {E(93)}},      KeyCase{"vt220 F15 with Ctrl", "\x1b[28;5~"sv, {E(98)}},

    // rxvt: CSI n $ Shift, CSI n ^ Ctrl, CSI n @ both, CSI a-d and SS3 a-d, ESC before Alt.
    KeyCase{"rxvt", "\x1b[7~"sv, {E(71)}},        KeyCase{"rxvt", "\x1b[8~"sv, {E(79)}},
    KeyCase{"rxvt", "\x1b[7$"sv, {E(71)}},        KeyCase{"rxvt", "\x1b[1$"sv, {E(71)}},
    KeyCase{"rxvt", "\x1b[2$"sv, {E(82)}},        KeyCase{"rxvt", "\x1b[3$"sv, {E(83)}},
    KeyCase{"rxvt", "\x1b[7^"sv, {E(119)}},       KeyCase{"rxvt", "\x1b[8^"sv, {E(117)}},
    KeyCase{"rxvt", "\x1b[5^"sv, {E(132)}},       KeyCase{"rxvt", "\x1b[6^"sv, {E(118)}},
    KeyCase{"rxvt", "\x1b[2^"sv, {E(146)}},       KeyCase{"rxvt", "\x1b[3^"sv, {E(147)}},
    KeyCase{"rxvt", "\x1b[a"sv, {E(72)}},         KeyCase{"rxvt", "\x1b[b"sv, {E(80)}},
    KeyCase{"rxvt", "\x1b[c"sv, {E(77)}},         KeyCase{"rxvt", "\x1b[d"sv, {E(75)}},
    KeyCase{"rxvt", "\x1bOa"sv, {E(141)}},        KeyCase{"rxvt", "\x1bOb"sv, {E(145)}},
    KeyCase{"rxvt", "\x1bOc"sv, {E(116)}},        KeyCase{"rxvt", "\x1bOd"sv, {E(115)}},
    KeyCase{"rxvt", "\x1b[11^"sv, {E(94)}},       KeyCase{"rxvt", "\x1b[21^"sv, {E(103)}},
    KeyCase{"rxvt", "\x1b[24^"sv, {E(138)}},      KeyCase{"rxvt", "\x1b[23$"sv, {E(135)}},
    KeyCase{"rxvt", "\x1b[24$"sv, {E(136)}},      KeyCase{"rxvt", "\x1b[26~"sv, {E(87)}},
    KeyCase{"rxvt", "\x1b[25^"sv, {E(96)}},       KeyCase{"rxvt", "\x1b[24@"sv, {E(138)}},
    KeyCase{"rxvt", "\x1b\x1b[A"sv, {E(152)}},    KeyCase{"rxvt", "\x1b\x1b[7~"sv, {E(151)}},
    KeyCase{"rxvt", "\x1b\x1b[11~"sv, {E(104)}},  KeyCase{"rxvt", "\x1b\x1bOd"sv, {E(155)}},
    KeyCase{"rxvt", "\x1b[2$y"sv, {E(82), 'y'}},

    // The Linux console.
    KeyCase{"linux", "\x1b[[A"sv, {E(59)}},       KeyCase{"linux", "\x1b[[B"sv, {E(60)}},
    KeyCase{"linux", "\x1b[[C"sv, {E(61)}},       KeyCase{"linux", "\x1b[[D"sv, {E(62)}},
    KeyCase{"linux", "\x1b[[E"sv, {E(63)}},       KeyCase{"linux", "\x1b[[Fx"sv, {U, 'x'}},
    KeyCase{"linux", "\x1b[G"sv, {U}},            KeyCase{"linux Back Tab", "\x1b\t"sv, {E(15)}},
    KeyCase{"linux", "\x1b[1~"sv, {E(71)}},       KeyCase{"linux", "\x1b[4~"sv, {E(79)}},

    // tmux and screen: their entries' forms, and tmux's extended keys.
    KeyCase{"tmux", "\x1bOA\x1bOD"sv, {E(72), E(75)}},
    KeyCase{"tmux", "\x1b[1;2F"sv, {E(79)}},      KeyCase{"tmux", "\x1b[6;2~"sv, {E(81)}},
    KeyCase{"tmux", "\x1b[1;6S"sv, {E(97)}},      KeyCase{"tmux", "\x1b[19;3~"sv, {E(111)}},
    KeyCase{"tmux", "\x1b[97;5u"sv, {1}},         KeyCase{"tmux", "\x1b[27;5;97~"sv, {1}},
    KeyCase{"screen", "\x1b[1~\x1b[4~"sv, {E(71), E(79)}},

    // CSI code;mod u, as kitty, foot and others report keys.
    KeyCase{"CSI u", "\x1b[97;5u"sv, {1}},        KeyCase{"CSI u", "\x1b[122;5u"sv, {26}},
    KeyCase{"CSI u", "\x1b[104;5u"sv, {8}},       KeyCase{"CSI u", "\x1b[91;5u"sv, {27}},
    KeyCase{"CSI u", "\x1b[97;3u"sv, {E(30)}},    KeyCase{"CSI u", "\x1b[113;3u"sv, {E(16)}},
    KeyCase{"CSI u", "\x1b[65;4u"sv, {E(30)}},    KeyCase{"CSI u", "\x1b[49;3u"sv, {E(120)}},
    KeyCase{"CSI u", "\x1b[48;3u"sv, {E(129)}},   KeyCase{"CSI u", "\x1b[45;3u"sv, {E(130)}},
    KeyCase{"CSI u", "\x1b[61;3u"sv, {E(131)}},   KeyCase{"CSI u", "\x1b[59;3u"sv, {U}},
    KeyCase{"CSI u", "\x1b[13u"sv, {13}},         KeyCase{"CSI u", "\x1b[13;2u"sv, {13}},
    KeyCase{"CSI u", "\x1b[13;5u"sv, {10}},       KeyCase{"CSI u", "\x1b[13;3u"sv, {E(28)}},
    KeyCase{"CSI u", "\x1b[9;2u"sv, {E(15)}},     KeyCase{"CSI u", "\x1b[9;5u"sv, {E(148)}},
    KeyCase{"CSI u", "\x1b[9;3u"sv, {E(165)}},    KeyCase{"CSI u", "\x1b[127u"sv, {8}},
    KeyCase{"CSI u", "\x1b[127;5u"sv, {127}},     KeyCase{"CSI u", "\x1b[127;3u"sv, {E(14)}},
    KeyCase{"CSI u", "\x1b[27u"sv, {27}},         KeyCase{"CSI u", "\x1b[27;3u"sv, {E(1)}},
    KeyCase{"CSI u", "\x1b[32;5u"sv, {E(3)}},     KeyCase{"CSI u", "\x1b[97;2u"sv, {'A'}},
    KeyCase{"CSI u", "\x1b[49:33;2u"sv, {'!'}},   KeyCase{"CSI u", "\x1b[233u"sv, {130}},
    KeyCase{"CSI u", "\x1b[8364u"sv, {U}},        KeyCase{"CSI u Caps Lock", "\x1b[97;65u"sv, {'a'}},
    KeyCase{"CSI u release", "\x1b[97;1:3u"sv, {U}},
    KeyCase{"CSI u press", "\x1b[1;5:1A"sv, {E(141)}},
    KeyCase{"CSI u Super", "\x1b[97;9u"sv, {U}},  KeyCase{"CSI u keypad", "\x1b[57399u"sv, {'0'}},
    KeyCase{"CSI u keypad", "\x1b[57414u"sv, {13}},
    KeyCase{"CSI u keypad", "\x1b[57419;5u"sv, {E(141)}},
    KeyCase{"CSI u left Shift", "\x1b[57441u"sv, {U}},
    KeyCase{"CSI u", "\x1b[u"sv, {U}},

    // Alt as ESC before the key (xterm's metaSendsEscape, the Linux console, most others).
    KeyCase{"Alt", "\x1b" "a"sv, {E(30)}},        KeyCase{"Alt", "\x1bQ"sv, {E(16)}},
    KeyCase{"Alt", "\x1bm"sv, {E(50)}},           KeyCase{"Alt", "\x1bz"sv, {E(44)}},
    KeyCase{"Alt", "\x1b" "1"sv, {E(120)}},       KeyCase{"Alt", "\x1b" "9"sv, {E(128)}},
    KeyCase{"Alt", "\x1b" "0"sv, {E(129)}},       KeyCase{"Alt", "\x1b="sv, {E(131)}},
    KeyCase{"Alt", "\x1b-"sv, {E(130)}},          KeyCase{"Alt", "\x1b\r"sv, {E(28)}},
    KeyCase{"Alt", "\x1b\x7f"sv, {E(14)}},        KeyCase{"Alt", "\x1b\x1b"sv, {E(1)}},
    KeyCase{"Alt", "\x1bO"sv, {E(24)}},           KeyCase{"Alt", "\x1bP"sv, {E(25)}},
    KeyCase{"Alt", "\x1b;"sv, {U}},               KeyCase{"Alt", "\x1b["sv, {U}},
    KeyCase{"Alt", "\x1b\x01"sv, {U}},            KeyCase{"Alt", "\x1b\xc3\xa9"sv, {U}},
    KeyCase{"Alt", "\x1b\xff"sv, {U}},            KeyCase{"Alt", "\x1b\x1b\x1b"sv, {E(1), 27}},
    KeyCase{"Alt", "\x1bOx\x1b[A"sv, {'8', E(72)}},
    KeyCase{"Alt", "\x1bO\x1b[A"sv, {E(24), E(72)}},

    // The control keys and characters of every terminal.
    KeyCase{"keys", "\x1b"sv, {27}},              KeyCase{"keys", "\r"sv, {13}},
    KeyCase{"keys", "\t"sv, {9}},                 KeyCase{"keys", "\x7f"sv, {8}},
    KeyCase{"keys", "\x08"sv, {8}},               KeyCase{"keys", "\n"sv, {10}},
    KeyCase{"keys", "\x01\x04\x07\x13\x16"sv, {1, 4, 7, 19, 22}},
    KeyCase{"keys", "\x1a\x1c"sv, {26, 28}},      KeyCase{"keys", "\0"sv, {E(3)}},
    KeyCase{"keys", "Yn5 ~"sv, {'Y', 'n', '5', ' ', '~'}},

    // UTF-8: the code page byte of the glyph, and bytes that are no UTF-8 as keys of their own.
    KeyCase{"UTF-8", "\xc3\xa9"sv, {130}},        KeyCase{"UTF-8", "\xc2\xa3"sv, {156}},
    KeyCase{"UTF-8", "\xc3\x9f"sv, {225}},        KeyCase{"UTF-8", "\xe2\x94\x8c"sv, {218}},
    KeyCase{"UTF-8", "\xc2\xa0"sv, {255}},        KeyCase{"UTF-8", "\xce\xb1\xe2\x88\x9e"sv, {224, 236}},
    KeyCase{"UTF-8", "\xe2\x82\xac"sv, {U}},      KeyCase{"UTF-8", "\xf0\x9f\x98\x80"sv, {U}},
    KeyCase{"UTF-8", "\xc2\x9b"sv, {U}},
    KeyCase{"not UTF-8", "a\xff" "bc\r"sv, {'a', 255, 'b', 'c', 13}},
    KeyCase{"not UTF-8", "\x80"sv, {128}},        KeyCase{"not UTF-8", "\xc3"sv, {195}},
    KeyCase{"not UTF-8", "\xc3("sv, {195, '('}},  KeyCase{"not UTF-8", "\xe9t\xe9"sv, {233, 't', 233}},
    KeyCase{"not UTF-8", "\xfe\xff"sv, {254, 255}},
    KeyCase{"not UTF-8", "\xf0\x9f\x98"sv, {240, 159, 152}},
    KeyCase{"not UTF-8", "\xe2\x94" "A"sv, {226, 148, 'A'}},
    KeyCase{"not UTF-8", "\xc0\xaf"sv, {192, 175}},
    KeyCase{"not UTF-8", "\xed\xa0\x80"sv, {237, 160, 128}},
    KeyCase{"not UTF-8", "\xf4\x90\x80\x80"sv, {244, 144, 128, 128}},
    KeyCase{"not UTF-8", "\xc3\xc3\xa9"sv, {195, 130}},

    // Every other escape sequence, read whole to its end, is one key with no meaning.
    KeyCase{"ECMA-48", "\x1b[?1;2c"sv, {U}},      KeyCase{"ECMA-48", "\x1b[<0;10;5M"sv, {U}},
    KeyCase{"ECMA-48", "\x1b[12;40R"sv, {U}},     KeyCase{"ECMA-48", "\x1b[200~x"sv, {U, 'x'}},
    KeyCase{"ECMA-48", "\x1b[I"sv, {U}},          KeyCase{"ECMA-48", "\x1b[2 q"sv, {U}},
    KeyCase{"ECMA-48", "\x1b[1;2;3;4;5A"sv, {U}}, KeyCase{"ECMA-48", "\x1b[99999999999999999999A"sv, {U}},
    KeyCase{"ECMA-48", "\x1b]11;rgb:0000/0000/0000\x07" "a"sv, {U, 'a'}},
    KeyCase{"ECMA-48", "\x1b]0;title\x1b\\" "a"sv, {U, 'a'}},
    KeyCase{"ECMA-48", "\x1bP1$r0m\x1b\\"sv, {U}},
    KeyCase{"ECMA-48", "\x1b_Gi=1;OK\x1b\\"sv, {U}},
    KeyCase{"ECMA-48", "\x1b^pm\x07"sv, {U}},     KeyCase{"ECMA-48", "\x1bXsos\x1b\\"sv, {U}},
    KeyCase{"ECMA-48", "\x1b(B"sv, {U}},          KeyCase{"ECMA-48", "\x1b#8"sv, {U}},
    KeyCase{"ECMA-48", "\x1b F"sv, {U}},          KeyCase{"ECMA-48", "\x1b\\"sv, {U}},
    KeyCase{"ECMA-48", "\x1b]0;t\x1b[A"sv, {U, E(72)}},
    KeyCase{"ECMA-48", "\x1b[1;5\x1b[A"sv, {U, E(72)}},
    KeyCase{"ECMA-48", "\x1b[12\x01"sv, {U, 1}},
    KeyCase{"ECMA-48 cut short", "\x1b[1;5"sv, {U}},
    KeyCase{"ECMA-48 cut short", "\x1b]0;title"sv, {U}},
    KeyCase{"ECMA-48 cut short", "\x1b(" "\x1b"sv, {U, 27}},
};
// clang-format on

std::string readable(std::string_view bytes) {
    // Makes an input fit for a failure message, where raw escape sequences would act on the
    // terminal that prints it: the bytes 1B 5B 41 become <ESC>[A.
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte such as C3 is negative; without the cast it would be
        // widened with its sign and print as <FFFFFFC3> instead of <C3>.
        const auto b = static_cast<unsigned char>(c);
        // The longest text written here is four characters, such as <C3>, and the closing zero.
        char hex[8];
        if (b == 0x1b) {
            out += "<ESC>";
        } else if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            out += hex;
        }
    }
    return out;
}

// Turns a decoded key into the text that the tests compare. A pair led by a zero byte becomes "0;"
// and the scan code, a visible ASCII character is quoted, and another single byte is given as its
// number, so the digit '5' and the byte 5 stay distinct.
std::string keyText(std::string_view key) {
    if (key.size() == 2 && key[0] == '\0') {
        return "0;" + std::to_string(static_cast<unsigned char>(key[1]));
    }
    // The blank is left out and shows as 32, which is easier to see in a message than a quoted
    // blank. Bytes from 128 up fail this test whether char is signed or not, and are printed as
    // numbers too.
    if (key.size() == 1 && key[0] > ' ' && key[0] < 0x7f) {
        return std::string("'") + key[0] + "'";
    }
    // A key that is neither one byte nor a zero byte with a scan code gets a prefix that
    // expectedText does not produce, so it cannot pass for an expected key. An empty key also ends
    // up here.
    std::string out = key.size() == 1 ? "" : "malformed:";
    for (const char c : key) {
        out += std::to_string(static_cast<unsigned char>(c));
    }
    return out;
}

// Writes the expected list in the same form as decodedText, with a blank between keys: {E(82),
// 'y'} becomes "0;82 'y'".
std::string expectedText(const std::array<int, 5>& keys) {
    std::string out;
    for (const int k : keys) {
        // The unused places of the array are zero, so the first one ends the list.
        if (k == 0) {
            break;
        }
        // Plain bytes go through keyText so that both sides of the comparison are spelled by the
        // same code. The conversion to char keeps the byte's bits: 255 may become negative, but
        // keyText prints it as 255 again.
        out += (out.empty() ? "" : " ") +
               (k >= 1000 ? "0;" + std::to_string(k - 1000) : keyText(std::string(1, char(k))));
    }
    return out;
}

// Decodes the whole input, each report as if nothing more were coming.
std::string decodedText(std::string_view input) {
    std::string out;
    // Each round takes one key off the front. For ESC ] 0 ; t ESC [ A the first report has to give
    // up its five bytes before the second ESC, which leaves ESC [ A for the next round and yields
    // "0;255 0;72".
    while (!input.empty()) {
        const auto decoded = decodeKey(input, true);
        // A length of zero would repeat this loop forever, and one beyond the input would make
        // remove_prefix undefined. Both end the decoding with a mark that no expected text
        // contains, so the case fails with the keys found so far.
        if (!decoded || decoded->length == 0 || decoded->length > input.size()) {
            return out + " <no progress>";
        }
        out += (out.empty() ? "" : " ") + keyText(decoded->key);
        input.remove_prefix(decoded->length);
    }
    return out;
}

// Comparing texts instead of bytes checks the number, order and form of the keys at once, and
// shows both sides legibly on failure.
TEST(KeyDecoder, ShouldDecodeTheKeyReportsOfEveryTerminalFamily) {
    for (const KeyCase& c : kCases) {
        EXPECT_EQ(decodedText(c.input), expectedText(c.keys))
            << c.family << ": " << readable(c.input);
    }
}

// A report that more bytes could still change is never decided early: whatever a beginning of
// the input decodes to, without knowing whether more is coming, the whole input agrees.
TEST(KeyDecoder, ShouldDecideNothingThatMoreBytesCouldChange) {
    for (const KeyCase& c : kCases) {
        // Only the first key of the input matters here, decoded with the knowledge that nothing
        // follows; the beginnings below are measured against it.
        const auto whole = decodeKey(c.input, true);
        ASSERT_TRUE(whole) << readable(c.input);
        // The full length is tried too: even a complete input may be ambiguous while more bytes
        // could come, as a lone ESC is.
        for (std::size_t n = 1; n <= c.input.size(); ++n) {
            // Take ESC [ A: its first byte alone would be the Escape key, 27, if nothing followed,
            // but the whole is Up, 0;72. Deciding at n = 1 would therefore fail the comparison
            // below.
            const auto early = decodeKey(c.input.substr(0, n), false);
            // Staying undecided is accepted at each length, so this test does not show that a
            // decision comes in time; the tests of cut-short and overlong reports cover that.
            if (early) {
                EXPECT_EQ(keyText(early->key), keyText(whole->key))
                    << readable(c.input.substr(0, n)) << " of " << readable(c.input);
                // The length has to agree as well: the right key with a wrong length would leave
                // part of its report to be read as further keys.
                EXPECT_EQ(early->length, whole->length) << readable(c.input.substr(0, n));
            }
        }
    }
}

// The same bytes are asked about twice. While more may come there is no answer; once nothing more
// will, there must be one, or a lone ESC typed by the user could not be told from a sequence that
// has just begun.
TEST(KeyDecoder, ShouldWaitForTheRestOfACutShortReport) {
    // Each entry stops where two readings are still open. ESC ESC may be Alt with Escape or the
    // start of rxvt's Alt with an arrow key, an ESC inside a string may be the first half of its
    // terminator, and C3 needs one more byte to be a UTF-8 character.
    constexpr std::array kBeginnings = {
        "\x1b"sv,         "\x1b["sv,        "\x1b[1;5"sv, "\x1bO"sv,    "\x1bO5"sv,
        "\x1b]0;title"sv, "\x1b]0;t\x1b"sv, "\x1bP"sv,    "\x1b\x1b"sv, "\x1b\x1b["sv,
        "\x1b[["sv,       "\x1b("sv,        "\xc3"sv,     "\xe2\x94"sv, "\xf0\x9f\x98"sv,
        "\x1b\xc3"sv,     "\x1b[27;5"sv,
    };
    for (const auto input : kBeginnings) {
        EXPECT_FALSE(decodeKey(input, false)) << readable(input);
        EXPECT_TRUE(decodeKey(input, true)) << readable(input);
    }
    // No input is no key, even when nothing more is coming; callers have to check for an empty
    // buffer apart from an undecided one.
    EXPECT_FALSE(decodeKey("", false));
    EXPECT_FALSE(decodeKey("", true));
}

// A report still unended after the longest a report can be is one cut short there, whatever
// follows: a paste that opens one is not held, nor looked at, past that length.
TEST(KeyDecoder, ShouldTakeAReportUnendedAtTheLongestLengthAsCutShort) {
    // Openings of the kinds of report that can run on: strings ended by a terminator, CSI
    // sequences with and without parameters, SS3 with a modifier digit, and an escape sequence
    // with intermediates.
    constexpr std::array kRunsOn = {
        "\x1b]0;"sv, "\x1bP"sv, "\x1b_"sv, "\x1b["sv, "\x1b[1;"sv, "\x1bO"sv, "\x1b("sv,
    };
    for (const auto opening : kRunsOn) {
        // Bytes that continue the report: text for a string, digits for a sequence's
        // parameters, blanks for intermediates.
        const char more = opening[1] == '[' || opening[1] == 'O' ? '1'
                          : opening[1] == '('                    ? ' '
                                                                 : 'x';
        // More than a megabyte that continues the report without ending it, so that the limit
        // alone can end it.
        const std::string paste = std::string(opening) + std::string(1 << 20, more);
        SCOPED_TRACE(readable(opening));
        // One byte below the limit the report could still be finished, so it has to stay
        // undecided. Together with the first length of the loop below, this pins the limit to the
        // exact byte.
        EXPECT_FALSE(
            decodeKey(std::string_view(paste).substr(0, terminal::kLongestKeyReport - 1), false));
        // At the limit exactly and with the whole paste at hand the answer must be the same, which
        // shows that the bytes beyond the limit have no influence.
        for (const std::size_t length : {terminal::kLongestKeyReport, paste.size()}) {
            const auto key = decodeKey(std::string_view(paste).substr(0, length), false);
            ASSERT_TRUE(key) << length << " bytes";
            EXPECT_EQ(keyText(key->key), keyText(terminal::kUnassignedKey));
            // Only the bytes up to the limit are consumed; what follows in the paste is left for
            // later calls.
            EXPECT_EQ(key->length, terminal::kLongestKeyReport);
        }
    }
}

// Every short input made of the bytes that begin, continue and end reports decodes, with no
// input left undecided, to well-formed keys, and the same whether or not more may come.
TEST(KeyDecoder, ShouldAlwaysMakeProgressWithWellFormedKeys) {
    // The length is given because the text begins with a zero byte, at which a view made from the
    // bare literal would end, leaving it empty. It has to be changed along with the bytes. Among
    // them are lead bytes of two, three and four byte UTF-8 characters, two continuation bytes,
    // and FF, which UTF-8 does not use.
    constexpr std::string_view kBytes{"\0\a\b\t\r\x1b[O]P\\$;1~Aa \x7f\x80\xa9\xc3\xe2\xf0\xff",
                                      25};
    std::string input;
    // Decodes the current value of input to its end. It captures input by reference, so the loops
    // below set input first and then call it. A failed ASSERT returns from this lambda only, and
    // the loops carry on with the next input.
    const auto check = [&] {
        std::string_view rest = input;
        while (!rest.empty()) {
            const auto key = decodeKey(rest, true);
            ASSERT_TRUE(key) << readable(input);
            // These two bounds guarantee that the loop ends and that remove_prefix below stays
            // within the input.
            ASSERT_GE(key->length, 1U) << readable(input);
            ASSERT_LE(key->length, rest.size()) << readable(input);
            // A key has two valid forms: one byte other than zero, or a zero byte and a scan code.
            // A zero byte alone is refused because it could be taken for the first half of the
            // longer form.
            const bool single = key->key.size() == 1 && key->key[0] != '\0';
            const bool extended = key->key.size() == 2 && key->key[0] == '\0';
            ASSERT_TRUE(single || extended) << readable(input) << " gave " << keyText(key->key);
            // At each position reached, the decoder may decline while more could come, but if it
            // does answer, key and length must equal the final answer.
            if (const auto early = decodeKey(rest, false)) {
                ASSERT_EQ(early->key, key->key) << readable(input);
                ASSERT_EQ(early->length, key->length) << readable(input);
            }
            rest.remove_prefix(key->length);
        }
    };
    // Four nested loops over 25 bytes give 390,625 inputs, so each order of the bytes is tried,
    // including sequences broken off by another ESC or by a stray UTF-8 byte.
    for (const char a : kBytes) {
        for (const char b : kBytes) {
            for (const char c : kBytes) {
                for (const char d : kBytes) {
                    // The list of characters assigns all four, zero bytes included; a C string
                    // would be cut at the first zero.
                    input = {a, b, c, d};
                    check();
                }
            }
        }
    }
    // Longer reports, made of the same bytes, with a fixed seed.
    std::mt19937 random(2024);
    // Both ends of this distribution are included, hence the size less one: the positions run from
    // 0 to 24.
    std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
    // Starts at five because the loops above have tried each input of four bytes.
    std::uniform_int_distribution<std::size_t> length(5, 24);
    for (int i = 0; i < 20000; ++i) {
        // The blanks only set the length; each is overwritten below. The draws come in a fixed
        // order, length first and then the bytes, so with the fixed seed a failing input comes
        // back on the next run with the same standard library.
        input.assign(length(random), ' ');
        for (char& c : input) {
            c = kBytes[pick(random)];
        }
        check();
    }
}

} // namespace
