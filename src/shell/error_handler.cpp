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

void report(Program& program, const std::string& message) {
    screen::Console& console = program.console;
    console.resetTextWindow();
    screen::MessageBox(console, kMessageWidth, message);
    screen::AlertTone(console);
    console.nextKey();
    screen::MessageBox(console, kMessageWidth, "");
    program.link.port.closeAll();
}

} // namespace

std::string errorMessage(int code) {
    if (const auto* entry = platform::findErrorCode(code); entry && !entry->boxTitle.empty())
        return std::string(entry->boxTitle) + std::string(entry->boxText);
    return " DOS error # " + std::to_string(code) +
           " has occured. Please refer to your DOS manual for a definition of this Error. Press "
           "any key to go to the main menu.";
}

void handleError(Program& program, int code) {
    devlink::disarmDetectionTimer(program.link.detection);
    report(program, errorMessage(code));
}

void handleDetectionTimeout(Program& program) {
    devlink::disarmDetectionTimer(program.link.detection);
    platform::diagnostics::actionEnded("device not detected");
    report(program, kNotDetectedMessage);
}

} // namespace shell
