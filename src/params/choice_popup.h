// The framed list of a parameter's choices that opens beside a setup field.
#pragma once

#include <string_view>

#include "params/comm_parameters.h"

namespace screen {
class Console;
}

namespace params {

// Opens the box with its top border level with the field's row and its left edge at column,
// runs the selection until Enter or Esc, and leaves the outcome in the parameter's current
// choice: the choice under the bar after Enter, the pair it had on opening after Esc. The
// covered cells are written back before it returns.
void runChoicePopup(screen::Console& console, ParameterSet& set, int row, int column, int parameter,
                    int count, int width);

enum class ChoiceOutcome {
    Moved,     // a movement key; the next turn runs
    Accepted,  // Enter
    Cancelled, // Esc
};

// One turn of the selection: the bar shows text on the line at (lineRow, lineColumn) until a
// key with a meaning comes; a movement key changes index within 1..count.
ChoiceOutcome selectChoice(screen::Console& console, int lineRow, int lineColumn, int count,
                           int& index, std::string_view text);

} // namespace params
