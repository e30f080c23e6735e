// Saving and restoring screen regions through the console's read-back.
#include "screen/cell_region.h"

#include <string>

#include "screen/console.h"

namespace screen {

// Characters and attributes go into two parallel vectors, row by row. restoreRegion walks them in
// the same order, so the two loops must change together.
SavedRegion saveRegion(int top, int left, int rows, int columns) {
    SavedRegion region{top, left, rows, columns, {}, {}};
    region.chars.reserve(static_cast<std::size_t>(rows * columns));
    region.attrs.reserve(static_cast<std::size_t>(rows * columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            region.chars.push_back(Console::readCharAt(top + r, left + c));
            region.attrs.push_back(Console::readAttrAt(top + r, left + c));
        }
    return region;
}

void restoreRegion(const SavedRegion& region) {
    // Runs on across rows without a reset: the cell at row r, column c is entry r * columns + c.
    std::size_t i = 0;
    int lastFg = 7;
    for (int r = 0; r < region.rows; ++r) {
        Console::moveCursor(region.top + r, region.left);
        for (int c = 0; c < region.columns; ++c, ++i) {
            const int attr = region.attrs[i];
            // The low four bits are the foreground and the next three the background: attribute 30
            // gives 14 on 1.
            lastFg = attr % 16;
            Console::setColours(lastFg, (attr / 16) % 8);
            Console::writeText(std::string(1, static_cast<char>(region.chars[i])));
        }
    }
    Console::setColours(lastFg, 0);
}

} // namespace screen
