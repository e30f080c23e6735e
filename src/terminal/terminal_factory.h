// The one place that picks the backend presenting the console.
//
// Only the full screen has one: the screenless commands take no terminal at all, their keys,
// clock and waits being the system's (platform/system_key_source.h).
#pragma once

#include <memory>

#include "terminal/terminal.h"

namespace terminal {

// Takes over the user's terminal; throws std::runtime_error with a message for the user when
// there is none.
std::unique_ptr<Terminal> openTerminal();

} // namespace terminal
