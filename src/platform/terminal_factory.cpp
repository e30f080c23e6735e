// The switch over the backends that present the console.
#include "platform/terminal_factory.h"

#include <utility>

#include "platform/tty_terminal.h"

namespace platform {

std::unique_ptr<Terminal> openTerminal(TerminalKind kind, HeadlessAnswers answers) {
    switch (kind) {
    case TerminalKind::Screen:
        return openTtyTerminal();
    case TerminalKind::Headless:
        return openHeadlessTerminal(std::move(answers));
    }
    return nullptr;
}

} // namespace platform
