// Loading a named terminfo entry for tests of the screen renderer.
#include "support/terminfo_entry.h"

#include <stdexcept>
#include <string>

// Last: term.h defines a macro for every capability name.
#include <term.h>

namespace testing_support {

terminal::TerminalCapabilities capabilitiesOf(const char* type) {
    if (cur_term != nullptr) {
        del_curterm(cur_term);
    }
    int status = 0;
    // No descriptor: the size comes from the test, not from a terminal.
    if (setupterm(type, -1, &status) != 0) {
        throw std::runtime_error(std::string("no terminfo entry for ") + type);
    }
    return terminal::readTerminalCapabilities();
}

} // namespace testing_support
