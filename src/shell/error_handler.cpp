// Reporting an error code or the detection time-out, then closing every channel.
#include "shell/error_handler.h"

#include <array>
#include <string_view>

#include "link/detection_timer.h"
#include "link/serial_port.h"
#include "platform/diagnostics.h"
#include "screen/alert_tone.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace shell {

namespace {

struct CodeMessage {
    int code;
    std::string_view text;
};

constexpr std::string_view kDeviceUnreachable =
    "The PC is unable to communicate with the peripheral device (one or more of the signals "
    "being tested was not found in the specified period of time); check your connection. Press "
    "any key to go to the main menu.";

constexpr std::array<CodeMessage, 3> kPlainMessages{{
    {57, " Error #57 (Device I/O Error). Error in receiving data from the communication lines. "
         "Press any key to go to the main menu."},
    {61, " Error #61 (Disk Full). If there are any files on the diskette that you no longer "
         "need, erase them. Then run the program again.  Press any key to go to the main menu."},
    {76, " Error #76 (Path not found). DOS is unable to find the path. Please try again. Press "
         "any key to go to the main menu."},
}};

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
    if (code == 24)
        return " Error #24 (Device Timeout). " + std::string(kDeviceUnreachable);
    if (code == 25)
        return " Error #25 (Device Fault). " + std::string(kDeviceUnreachable);
    for (const auto& m : kPlainMessages)
        if (m.code == code)
            return std::string(m.text);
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
