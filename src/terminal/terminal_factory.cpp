// The switch over the backends that present the console.
#include "terminal/terminal_factory.h"

#include "terminal/tty_terminal.h"

namespace terminal {

std::unique_ptr<Terminal> openTerminal() {
    return openTtyTerminal();
}

} // namespace terminal
