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
#include "shell/program.h"

namespace shell {

namespace {

using screen::kMessageWidth;

// Blocks until a key arrives, so the channels stay open as long as the message is on screen and
// close only after the box is cleared.
void report(Program& program, const std::string& message) {
    screen::Console& console = program.console;
    console.resetTextWindow();
    screen::MessageBox(console, kMessageWidth, message);
    screen::AlertTone(console);
    console.nextKey();
    screen::MessageBox(console, kMessageWidth, "");
    program.link.port.closeAll();
}

// Only the newest entry is compared, which keeps the order of events: reasons A, A, B, A become A
// with a count of 2, then B, then A again.
void keep(ReportedErrors& reported, std::string text) {
    // The empty test must come first, as back() on an empty vector is undefined.
    if (!reported.entries.empty() && reported.entries.back().text == text)
        ++reported.entries.back().times;
    else
        reported.entries.push_back({.text = std::move(text)});
}

} // namespace

std::string errorMessage(int code) {
    // A known code with an empty title falls through to the numbered text, just like an unknown
    // one.
    if (const auto* entry = platform::findErrorCode(code); entry && !entry->boxTitle.empty())
        return std::string(entry->boxTitle) + std::string(entry->boxText);
    return " DOS error # " + std::to_string(code) +
           " has occured. Please refer to your DOS manual for a definition of this Error. Press "
           "any key to go to the main menu.";
}

void handleError(Program& program, const platform::PlatformError& error) {
    // Disarmed before report() waits for the key, so no detection is still armed during that wait.
    devlink::disarmDetectionTimer(program.link.detection);
    keep(program.reportedErrors, platform::describe(error));
    report(program, errorMessage(error.code()));
}

void handleDetectionTimeout(Program& program) {
    devlink::disarmDetectionTimer(program.link.detection);
    platform::diagnostics::actionEnded("device not detected");
    // The text holds only the port number, so consecutive time-outs on one port merge into a
    // single counted entry.
    keep(program.reportedErrors,
         "COM" + std::to_string(static_cast<int>(program.link.port.chosenPort())) +
             ": no collector answered (no DSR within 4 s)");
    report(program, kNotDetectedMessage);
}

std::vector<std::string> reportedErrorLines(const ReportedErrors& reported) {
    std::vector<std::string> lines;
    // The inner parentheses matter: + binds tighter than ?:, and a count of 1 must add nothing.
    for (const ReportedErrors::Entry& entry : reported.entries)
        lines.push_back(entry.text +
                        (entry.times > 1 ? " (" + std::to_string(entry.times) + " times)" : ""));
    return lines;
}

} // namespace shell
