// The one place that picks the backend presenting the console: a real screen or none.
#pragma once

#include <memory>

#include "terminal/headless_terminal.h"
#include "terminal/terminal.h"

namespace terminal {

enum class TerminalKind { Screen, Headless };

// Screen takes over the user's terminal (throws std::runtime_error with a message for the user
// when there is none); Headless answers prompts with answers.keys and touches no terminal.
std::unique_ptr<Terminal> openTerminal(TerminalKind kind, HeadlessAnswers answers = {});

} // namespace terminal
