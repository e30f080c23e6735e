// Saving and restoring screen regions through the console's read-back.
#include "screen/cell_region.h"

#include <string>

#include "screen/console.h"

namespace screen {

// Copies a rectangle of cells into two parallel vectors and later paints it back. Both functions
// walk the cells row by row, so one running index finds each cell's character and attribute again.
SavedRegion saveRegion(const Console& console, int top, int left, int rows, int columns) {
    SavedRegion region{top, left, rows, columns, {}, {}};
    region.chars.reserve(static_cast<std::size_t>(rows * columns));
    region.attrs.reserve(static_cast<std::size_t>(rows * columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            region.chars.push_back(console.readCharAt(top + r, left + c));
            region.attrs.push_back(console.readAttrAt(top + r, left + c));
        }
    return region;
}

void restoreRegion(Console& console, const SavedRegion& region) {
    std::size_t i = 0;
    // Stays 7 when the region has no cells, so the closing call then sets 7 on 0.
    int lastFg = 7;
    for (int r = 0; r < region.rows; ++r) {
        console.moveCursor(region.top + r, region.left);
        for (int c = 0; c < region.columns; ++c, ++i) {
            const int attr = region.attrs[i];
            // An attribute of 31 splits into foreground 15 and background 1.
            lastFg = attr % 16;
            console.setColours(lastFg, (attr / 16) % 8);
            console.writeText(std::string(1, static_cast<char>(region.chars[i])));
        }
    }
    console.setColours(lastFg, 0);
}

} // namespace screen
