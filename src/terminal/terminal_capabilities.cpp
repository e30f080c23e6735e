// Reading the terminal's drawing capabilities from terminfo, for the screen renderer.
#include "terminal/screen_renderer.h"

#include "terminal/terminfo.h"

#include <algorithm>
#include <array>

namespace terminal {
namespace {

// Fills a TerminalCapabilities from a terminfo description. A constant table pairs each terminfo
// string name with a pointer to the member that receives it, and readTerminalCapabilities walks
// that table, storing each looked-up string through its pointer. The one number and the three
// flags have other types, so they are read individually after the loop. Nothing is kept between
// calls.
struct StringCapability {
    const char* name;
    std::string TerminalCapabilities::*field;
};

// The array's size is deduced from its rows, so a new string capability needs a member in
// TerminalCapabilities and a row here, with no count to update. A string member without a row
// stays empty, which the renderer takes as absent. The order of the rows does not matter, as each
// one writes its own member.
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
    StringCapability{"acsc", &TerminalCapabilities::lineDrawingPairs},
    StringCapability{"smacs", &TerminalCapabilities::enterLineDrawing},
    StringCapability{"rmacs", &TerminalCapabilities::exitLineDrawing},
    StringCapability{"enacs", &TerminalCapabilities::enableLineDrawing},
};

} // namespace

TerminalCapabilities readTerminalCapabilities(const terminfo::Description& description) {
    TerminalCapabilities caps;
    for (const StringCapability& c : kStringCapabilities) {
        // Member access binds tighter than .*, so this is caps.*(c.field): the row for "cup"
        // assigns to caps.cursorAddress.
        caps.*c.field = description.text(c.name);
    }
    // A negative result becomes 0, so colours is never below zero: -1 gives 0, while 256 stays
    // 256.
    caps.colours = std::max(0, description.number("colors"));
    caps.autoMargins = description.flag("am");
    caps.wrapDeferred = description.flag("xenl");
    caps.eraseWithBackground = description.flag("bce");
    return caps;
}

} // namespace terminal
