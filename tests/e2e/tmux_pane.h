// The program in the only pane of a tmux server of its own, with no client: keys go in with
// send-keys, and the screen comes out of capture-pane and the pane's own state.
#pragma once

#include <memory>

#include "e2e/program_terminal.h"

namespace e2e {

std::unique_ptr<ProgramTerminal> openTmuxPane(const Launch& launch);

} // namespace e2e
