// The "Communication Parameters" window in which the user views and changes the settings.
#pragma once

#include <optional>
#include <string_view>

#include "params/comm_parameters.h"

namespace screen {
class Console;
}

namespace params {

// Draws the window over rows 7-18 from the current choices, lets the user move between the
// fields and pick values in the choice pop-up, and closes on F10, or on F2 after putting the
// defaults in place. The covered cells are written back; row 25 keeps the setup key hints.
void runSetupScreen(screen::Console& console, ParameterSet& set);

// Which field is current, and whether the first key on the screen is still to come.
struct SetupSelection {
    int current = 1;
    bool firstEntry = true;
};

enum class FieldKey { Enter, F2, F10 };

// Called with the cursor on the current field: highlights value there, waits for one key with a
// meaning and returns it, or nothing when the key moved the current field.
std::optional<FieldKey> editField(screen::Console& console, ParameterSet& set,
                                  SetupSelection& selection, int width, std::string_view value);

} // namespace params
