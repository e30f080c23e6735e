// Loading a named terminfo entry for tests of the screen renderer.
#include "support/terminfo_entry.h"

#include "terminal/terminfo.h"

#include <stdexcept>
#include <string>

namespace testing_support {

terminal::TerminalCapabilities capabilitiesOf(const char* type) {
    terminal::terminfo::Description description;
    if (terminal::terminfo::load(type, description) != terminal::terminfo::LoadResult::Loaded) {
        throw std::runtime_error(std::string("no terminfo entry for ") + type);
    }
    return terminal::readTerminalCapabilities(description);
}

} // namespace testing_support
