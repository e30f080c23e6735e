// The interrupted and disconnected messages, shared by the memory clear and the uploads.
#include "link/ending_screen.h"

#include <string_view>

#include "screen/alert_tone.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace devlink {

namespace {

// Turns an ending into a message box that holds the program until a key is pressed.
// showEndingMessage picks the text by the ending, and showUntilKey draws it, sounds the tone,
// waits and takes the box away.
constexpr std::string_view kInterruptedMessage =
    " Program interrupted. Press any key to go to the main menu.";
constexpr std::string_view kDisconnectedMessage =
    " Vokitra got disconnected; check your connection. Press any key to go to the main menu.";

void showUntilKey(screen::Console& console, std::string_view message) {
    console.resetTextWindow();
    screen::MessageBox(console, screen::kMessageWidth, message);
    screen::AlertTone(console);
    // The key is read and dropped, so it cannot answer whatever prompt comes next.
    console.nextKey();
    screen::MessageBox(console, screen::kMessageWidth, "");
}

} // namespace

void showEndingMessage(screen::Console& console, DeviceEnding ending) {
    if (ending == DeviceEnding::Interrupted)
        showUntilKey(console, kInterruptedMessage);
    else if (ending == DeviceEnding::Disconnected)
        showUntilKey(console, kDisconnectedMessage);
}

} // namespace devlink
