// The one place where failures and the detection time-out end: a message, a key, and back.
#pragma once

#include <string>

#include "shell/program.h"

namespace shell {

// The message the error handler shows for a code.
std::string errorMessage(int code);

inline constexpr const char* kNotDetectedMessage =
    " Vokitra not detected (one or more of the signals being tested was not found in the "
    "specified period of time); check your connection. Press any key to go to the main menu.";

// Shows the code's message with the alert tone, waits for a key, removes the box and closes
// every channel. The caller then continues at the restart point.
void handleError(Program& program, int code);

// The same for the detection timer's firing.
void handleDetectionTimeout(Program& program);

} // namespace shell
