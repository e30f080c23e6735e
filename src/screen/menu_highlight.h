// The highlight of a menu whose items are numbered 1 to count: the keys that move it, and where
// it lands, the same in the main menu, the setup window and the choice pop-up.
#pragma once

#include <optional>
#include <string_view>

namespace screen {

enum class HighlightMove { Next, Previous, First, Last };

// Down and Up step to the next and the previous item, PgDn and PgUp go to the last and the
// first; nullopt for every other key.
std::optional<HighlightMove> highlightMove(std::string_view key);

// The item a move lands on, wrapping round: the next after the last is the first, and the
// previous before the first is the last.
int movedHighlight(HighlightMove move, int current, int count);

} // namespace screen
