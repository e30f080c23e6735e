// The one place where failures and the detection time-out end: a message, a key, and back.
#pragma once

#include <string>
#include <vector>

#include "platform/platform_error.h"

namespace shell {

struct Program;

// What the full screen reported during the run, each with its reason: a box shows the code
// alone, so the reasons are told on standard error once the terminal is given back.
struct ReportedErrors {
    struct Entry {
        std::string text; // "COM1: DOS error 68: /dev/ttyUSB0: No such file or directory"
        int times = 1;    // reported that many times, one after the other
    };
    std::vector<Entry> entries;
};

// The message the error handler shows for a code.
std::string errorMessage(int code);

inline constexpr const char* kNotDetectedMessage =
    " Vokitra not detected (one or more of the signals being tested was not found in the "
    "specified period of time); check your connection. Press any key to go to the main menu.";

// Shows the code's message with the alert tone, waits for a key, removes the box and closes
// every channel; the reason is kept for the end of the run. The caller then continues at the
// restart point.
void handleError(Program& program, const platform::PlatformError& error);

// The same for the detection timer's firing.
void handleDetectionTimeout(Program& program);

// One line a report, for standard error: "COM1: DOS error 68: ...", with "(3 times)" after a
// reason reported again and again.
std::vector<std::string> reportedErrorLines(const ReportedErrors& reported);

} // namespace shell
