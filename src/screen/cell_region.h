// The cells under a box, saved before it is drawn and written back exactly when it goes.
#pragma once

#include <cstdint>
#include <vector>

namespace screen {

class Console;

struct SavedRegion {
    int top = 1;
    int left = 1;
    int rows = 0;
    int columns = 0;
    std::vector<std::uint8_t> chars;
    std::vector<std::uint8_t> attrs;
};

// Reads every cell's character and attribute, row by row.
SavedRegion saveRegion(const Console& console, int top, int left, int rows, int columns);

// Writes each row back from its left column, each cell in its own colours; the colours are
// then left at the last cell's foreground on black, as the program always leaves them.
void restoreRegion(Console& console, const SavedRegion& region);

} // namespace screen
