// Start-up and the main flow with its restart point.
#pragma once

#include <string_view>

#include "shell/program.h"
#include "terminal/terminal.h"

namespace shell {

// True when the command-line tail asks for the alternative colours ("/B", either case).
bool wantsAlternativeScheme(std::string_view commandTail);

// Runs the program on a terminal until the user quits; returns the exit status.
int runProgram(Program& program, std::string_view commandTail, terminal::Terminal& terminal);

} // namespace shell
