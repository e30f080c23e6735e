// Reporting an error code or the detection time-out, then closing every channel.
#include "shell/error_handler.h"

#include <string>

#include "link/detection_timer.h"
#include "link/serial_port.h"
#include "platform/diagnostics.h"
#include "platform/error_codes.h"
#include "screen/alert_tone.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace shell {

namespace {

using screen::kMessageWidth;

void report(const std::string& message) {
    screen::Console::resetTextWindow();
    screen::MessageBox(kMessageWidth, message);
    screen::AlertTone();
    screen::Console::nextKey();
    screen::MessageBox(kMessageWidth, "");
    devlink::SerialPort::closeAll();
}

} // namespace

std::string errorMessage(int code) {
    if (const auto* entry = platform::findErrorCode(code); entry && !entry->boxTitle.empty())
        return std::string(entry->boxTitle) + std::string(entry->boxText);
    return " DOS error # " + std::to_string(code) +
           " has occured. Please refer to your DOS manual for a definition of this Error. Press "
           "any key to go to the main menu.";
}

void handleError(int code) {
    devlink::disarmDetectionTimer();
    report(errorMessage(code));
}

void handleDetectionTimeout() {
    devlink::disarmDetectionTimer();
    platform::diagnostics::actionEnded("device not detected");
    report(kNotDetectedMessage);
}

} // namespace shell
