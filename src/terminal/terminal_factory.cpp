// The switch over the backends that present the console.
#include "terminal/terminal_factory.h"

#include <utility>

#include "terminal/tty_terminal.h"

namespace terminal {

std::unique_ptr<Terminal> openTerminal(TerminalKind kind, HeadlessAnswers answers) {
    switch (kind) {
    case TerminalKind::Screen:
        return openTtyTerminal();
    case TerminalKind::Headless:
        return openHeadlessTerminal(std::move(answers));
    }
    return nullptr;
}

} // namespace terminal
