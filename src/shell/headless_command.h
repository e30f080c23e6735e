// The screenless commands: the menu's upload and memory clear run for scripts, with an exit status.
#pragma once

#include "platform/system_key_source.h"
#include "shell/command_line.h"
#include "shell/program.h"

namespace shell {

// Runs "upload" or "clear" as the command line says and returns the exit status: 0 complete, 1
// an error, 3 device not detected, 4 disconnected, 5 device silent, 128 + the signal that ended
// it. The command line's own faults (status 2) were told before.
// program takes its keys, clock and waits from keys, which the command's progress ticks.
int runHeadlessCommand(Program& program, platform::SystemKeySource& keys, const CommandLine& line);

} // namespace shell
