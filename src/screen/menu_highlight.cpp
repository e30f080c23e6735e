// The highlight's keys and the item each move lands on.
#include "screen/menu_highlight.h"

#include <array>
#include <cstdint>

#include "terminal/pc_keys.h"

namespace screen {

namespace {

struct MoveKey {
    std::uint8_t scan;
    HighlightMove move;
};

constexpr std::array kMoveKeys{
    MoveKey{terminal::pc_key::kScanDown, HighlightMove::Next},
    MoveKey{terminal::pc_key::kScanUp, HighlightMove::Previous},
    MoveKey{terminal::pc_key::kScanPageUp, HighlightMove::First},
    MoveKey{terminal::pc_key::kScanPageDown, HighlightMove::Last},
};

} // namespace

// Keys without a scan code are turned away first; a scan code missing from the table also gives
// nullopt.
std::optional<HighlightMove> highlightMove(std::string_view key) {
    const auto scan = terminal::pc_key::scanCodeOf(key);
    if (!scan)
        return std::nullopt;
    for (const MoveKey& k : kMoveKeys)
        if (k.scan == *scan)
            return k.move;
    return std::nullopt;
}

// Expects current within 1 to count. With five items, Next from 5 gives 1 and Previous from 1
// gives 5; with a single item each move stays on 1.
int movedHighlight(HighlightMove move, int current, int count) {
    switch (move) {
    case HighlightMove::Next:
        return current == count ? 1 : current + 1;
    case HighlightMove::Previous:
        return current == 1 ? count : current - 1;
    case HighlightMove::First:
        return 1;
    case HighlightMove::Last:
        return count;
    }
    // Reached only by a value outside the four named moves; the highlight then stays where it is.
    return current;
}

} // namespace screen
