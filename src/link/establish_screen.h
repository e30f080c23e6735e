// The banner that names the port while the device is looked for.
#pragma once

#include <string_view>

namespace screen {
class Console;
}

namespace devlink {

// Clears the screen in bright white on black, names the port on row 1 and rules row 2; leaves
// the colours so and the cursor hidden on row 3.
void drawEstablishingBanner(screen::Console& console, std::string_view portName);

} // namespace devlink
