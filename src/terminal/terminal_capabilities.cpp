// Reading the terminal's drawing capabilities from terminfo, for the screen renderer.
#include "terminal/screen_renderer.h"

#include <algorithm>
#include <array>
#include <string_view>

// Last: term.h defines a macro for every capability name.
#include <term.h>

namespace terminal {
namespace {

struct StringCapability {
    const char* name;
    std::string TerminalCapabilities::*field;
};

constexpr std::array kStringCapabilities = {
    StringCapability{"cup", &TerminalCapabilities::cursorAddress},
    StringCapability{"csr", &TerminalCapabilities::scrollRegion},
    StringCapability{"ind", &TerminalCapabilities::scrollForward},
    StringCapability{"indn", &TerminalCapabilities::scrollForwardN},
    StringCapability{"cr", &TerminalCapabilities::carriageReturn},
    StringCapability{"cuf", &TerminalCapabilities::cursorRightN},
    StringCapability{"cub", &TerminalCapabilities::cursorLeftN},
    StringCapability{"cub1", &TerminalCapabilities::cursorLeft},
    StringCapability{"cud", &TerminalCapabilities::cursorDownN},
    StringCapability{"cuu", &TerminalCapabilities::cursorUpN},
    StringCapability{"hpa", &TerminalCapabilities::columnAddress},
    StringCapability{"vpa", &TerminalCapabilities::rowAddress},
    StringCapability{"clear", &TerminalCapabilities::clearScreen},
    StringCapability{"el", &TerminalCapabilities::clearToEnd},
    StringCapability{"ech", &TerminalCapabilities::eraseChars},
    StringCapability{"sgr0", &TerminalCapabilities::resetAttributes},
    StringCapability{"setaf", &TerminalCapabilities::foreground},
    StringCapability{"setab", &TerminalCapabilities::background},
    StringCapability{"bold", &TerminalCapabilities::bold},
    StringCapability{"blink", &TerminalCapabilities::blink},
    StringCapability{"rev", &TerminalCapabilities::reverse},
    StringCapability{"civis", &TerminalCapabilities::hideCursor},
    StringCapability{"cnorm", &TerminalCapabilities::showCursor},
    StringCapability{"Ss", &TerminalCapabilities::cursorStyle},
    StringCapability{"Se", &TerminalCapabilities::cursorStyleReset},
    StringCapability{"rmam", &TerminalCapabilities::autoMarginsOff},
    StringCapability{"smam", &TerminalCapabilities::autoMarginsOn},
    StringCapability{"ich1", &TerminalCapabilities::insertChar},
    StringCapability{"ich", &TerminalCapabilities::insertChars},
};

// Padding ($<5>, $<3*/>) is for real serial terminals of long ago; terminals of today need none,
// and sending it as NUL bytes would only cost bytes.
std::string withoutPadding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            const std::size_t end = text.find('>', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string stringCapability(const char* name) {
    const char* text = tigetstr(name);
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return withoutPadding(text);
}

} // namespace

TerminalCapabilities readTerminalCapabilities() {
    TerminalCapabilities caps;
    for (const StringCapability& c : kStringCapabilities) {
        caps.*c.field = stringCapability(c.name);
    }
    caps.colours = std::max(0, tigetnum("colors"));
    caps.autoMargins = tigetflag("am") > 0;
    caps.wrapDeferred = tigetflag("xenl") > 0;
    caps.eraseWithBackground = tigetflag("bce") > 0;
    return caps;
}

std::string withParameters(const std::string& capability, int first, int second) {
    if (capability.empty()) {
        return {};
    }
    const char* text = tiparm(capability.c_str(), first, second);
    return text == nullptr ? std::string{} : std::string{text};
}

} // namespace terminal
