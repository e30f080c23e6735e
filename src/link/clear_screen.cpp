// The memory clear's screens: the warning before the exchange, the title and the closing message.
#include "link/clear_screen.h"

#include <cctype>
#include <string>

#include "link/clear_memory.h"
#include "link/establish_communication.h"
#include "screen/alert_tone.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace devlink {

namespace {

constexpr std::string_view kWarning = " Warning!!!  Vokitra's memory will be completely erased.  "
                                      "Hit <Y> to continue or <N> to terminate memory clear.";
constexpr std::string_view kClearingTitle = "Clearing Vokitra's Memory";
constexpr std::string_view kCleared = "Memory Cleared.  Hit any key to continue.";
constexpr std::string_view kEsc = "\x1b";

} // namespace

bool confirmClear(screen::Console& console) {
    screen::MessageBox(console, screen::kMessageWidth, kWarning);
    // Only a key pressed while the warning shows may erase the memory. The keys go before the
    // tone presents the box: a key pressed once it is drawn is a real answer and must not be lost.
    console.discardTypedKeys();
    screen::AlertTone(console);
    bool yes = false;
    for (;;) {
        const std::string key = console.nextKey();
        if (key == kEsc)
            break;
        if (key.size() != 1)
            continue;
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        if (up == 'Y' || up == 'N') {
            yes = up == 'Y';
            break;
        }
    }
    screen::MessageBox(console, screen::kMessageWidth, "");
    return yes;
}

void drawClearingTitle(screen::Console& console) {
    console.setColours(15, 0);
    console.moveCursor(1, 1);
    console.writeLine(std::string(79, ' '));
    console.moveCursor(1, 27, false);
    console.writeLine(kClearingTitle);
}

void showCleared(screen::Console& console) {
    console.writeLine("");
    console.writeLine("");
    console.writeLine(kCleared);
    console.waitKey();
}

void clearDeviceMemory(DeviceLink& link, std::string_view lineSpec, screen::Console& console,
                       DeviceObserver& observer) {
    establishCommunication(link, lineSpec, observer);
    if (!confirmClear(console)) {
        link.ending = DeviceEnding::Declined;
        return;
    }
    runClearExchange(link, lineSpec, observer);
}

} // namespace devlink
