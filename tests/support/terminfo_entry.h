// The drawing capabilities of a named terminal type from the terminfo database, for tests.
#pragma once

#include "terminal/screen_renderer.h"

namespace testing_support {

// Makes type the current terminal of terminfo and reads its capabilities; throws
// std::runtime_error when the database has no such entry.
terminal::TerminalCapabilities capabilitiesOf(const char* type);

} // namespace testing_support
