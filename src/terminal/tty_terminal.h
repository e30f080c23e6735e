// The real presenter: the console model shown on the user's terminal, with its keys, tones and
// clocks.
#pragma once

#include "terminal/terminal.h"

#include <memory>

namespace terminal {

// Takes over the terminal on standard input and output until the result is destroyed; only
// one can be open at a time. Throws std::runtime_error with a message for the user when there
// is no usable terminal (TERM unset or unknown, no cursor addressing, not a terminal).
//
// Keys: pollKey never reports a resize; the screen is repainted and the program sees nothing.
// While the terminal is too small for the screen, keys are dropped with a bell. Termination
// signals end pollKey and wait with TerminationRequested, and a terminal that hangs up counts
// as SIGHUP. SIGTSTP gives the terminal back and stops; SIGCONT takes it again and repaints.
std::unique_ptr<Terminal> openTtyTerminal();

} // namespace terminal
