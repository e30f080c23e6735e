// Showing and removing the message box, with its exact word-wrap rule.
#include "screen/message_box.h"

#include <algorithm>

#include "screen/box_chars.h"
#include "screen/cell_region.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"

namespace screen {

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

std::vector<std::string> wrapMessage(std::string_view text, int width) {
    const int length = static_cast<int>(text.size());
    const std::size_t lineCount = static_cast<std::size_t>(length / width + 1);
    std::vector<std::string> lines;
    // Positions count from 1: last blank seen, start of the current line, and the boundary.
    int lastBlank = 0;
    int start = 1;
    int boundary = width;
    // Lines beyond the counted ones are only added when text would otherwise be lost.
    while (lines.size() < lineCount || start <= length) {
        std::string& line = lines.emplace_back();
        bool brokeAtBoundary = false;
        for (int i = lastBlank + 1; i <= length; ++i) {
            const char ch = text[static_cast<std::size_t>(i - 1)];
            if (ch == ' ')
                lastBlank = i;
            line.push_back(ch);
            if (i != boundary)
                continue;
            brokeAtBoundary = true;
            if (ch != ' ' && lastBlank >= start) {
                line = rtrim(std::string(text.substr(static_cast<std::size_t>(start - 1),
                                                     static_cast<std::size_t>(lastBlank - start))));
                start = lastBlank + 1;
            } else {
                // A blank at the boundary stays on the line; a word longer than a whole line
                // is cut at the boundary rather than lost.
                start = i + 1;
                lastBlank = i;
            }
            boundary = start - 1 + width;
            break;
        }
        if (!brokeAtBoundary)
            start = length + 1; // the text ended on this line
    }
    return lines;
}

void MessageBox(Console& console, int width, std::string_view text) {
    if (text.empty()) {
        if (!console.messageBoxCells)
            return;
        restoreRegion(console, *console.messageBoxCells);
        console.messageBoxCells.reset();
        return;
    }
    if (console.messageBoxCells)
        MessageBox(console, width, {}); // one box at a time: the earlier one goes first

    const int top = console.cursorRow() + 3;
    const std::vector<std::string> lines = wrapMessage(text, width);
    const int lineCount = static_cast<int>(lines.size());
    int lineWidth = 0;
    for (const auto& line : lines)
        lineWidth = std::max(lineWidth, static_cast<int>(line.size()));
    const int left = (80 - lineWidth) / 2;

    console.moveCursor(1, 1, false);
    console.messageBoxCells = saveRegion(console, top, left, lineCount + 2, lineWidth + 3);

    useWindowColours(console);
    const std::string rule(static_cast<std::size_t>(lineWidth + 1), box::kDoubleHorizontal);
    console.moveCursor(top, left);
    console.writeLine(box::kDoubleTopLeft + rule + box::kDoubleTopRight);
    for (int k = 0; k < lineCount; ++k) {
        std::string row(1, box::kDoubleVertical);
        if (k > 0)
            row += ' ';
        row += lines[static_cast<std::size_t>(k)];
        row.resize(static_cast<std::size_t>(lineWidth + 2), ' ');
        row += box::kDoubleVertical;
        console.moveCursor(top + 1 + k, left);
        console.writeLine(row);
    }
    console.moveCursor(top + lineCount + 1, left);
    console.writeLine(box::kDoubleBottomLeft + rule + box::kDoubleBottomRight);
}

} // namespace screen
