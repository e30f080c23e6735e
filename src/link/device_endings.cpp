// The interrupted and disconnected endings: a message box with the alert tone until a key.
#include "link/device_endings.h"

#include "link/device_messages.h"
#include "link/serial_port.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "screen/alert_tone.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace devlink {

DeviceEnding deviceEnding = DeviceEnding::Running;
std::int64_t silenceLimitUs = -1;

namespace {

// Blocks until a key is pressed, so whatever the caller does after it waits for the user.
void showUntilKey(std::string_view message) {
    screen::Console::resetTextWindow();
    screen::MessageBox(kMessageWidth, message);
    screen::AlertTone();
    screen::Console::nextKey();
    screen::MessageBox(kMessageWidth, "");
}

} // namespace

void closeChannels(platform::File* output) {
    if (output != nullptr && output->isOpen())
        output->close();
    SerialPort::closeAll();
}

void endInterrupted(platform::File* output) {
    // Recorded before the channels are closed, so the ending stands even if closing output throws.
    deviceEnding = DeviceEnding::Interrupted;
    platform::diagnostics::actionEnded("interrupted");
    closeChannels(output);
    showUntilKey(kInterruptedMessage);
}

void endDisconnected(platform::File* output) {
    deviceEnding = DeviceEnding::Disconnected;
    platform::diagnostics::actionEnded("disconnected (DSR lost)");
    showUntilKey(kDisconnectedMessage);
    // Output stays open while the message shows, unlike in endInterrupted, so its closing error
    // can only appear after the key.
    closeChannels(output);
}

std::int64_t silentAtUs() {
    // A negative limit means none and is passed on as -1. A limit of 2,000,000 at clock time
    // 5,000,000 gives 7,000,000; a limit of 0 gives the present moment.
    if (silenceLimitUs < 0)
        return -1;
    return screen::Console::monotonicUs() + silenceLimitUs;
}

void endSilent(platform::File* output) {
    deviceEnding = DeviceEnding::Silent;
    platform::diagnostics::actionEnded("device fell silent");
    closeChannels(output);
}

} // namespace devlink
