// Showing and removing the message box, with its exact word-wrap rule.
#include "screen/message_box.h"

#include <algorithm>
#include <optional>

#include "screen/box_chars.h"
#include "screen/cell_region.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"

namespace screen {

namespace {

// The buffers of the box shown last; they live from a showing to its removal.
struct MessageBoxState {
    int lineCount = 0;
    int lineWidth = 0;
    int left = 1;
    std::vector<std::string> lines;
    std::optional<SavedRegion> saved;
};
MessageBoxState shown;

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

void MessageBox(int width, std::string_view text) {
    if (text.empty()) {
        if (!shown.saved)
            return;
        restoreRegion(*shown.saved);
        shown.saved.reset();
        shown.lines.clear();
        return;
    }
    if (shown.saved)
        MessageBox(width, {}); // one box at a time: the earlier one goes first

    const int top = Console::cursorRow() + 3;
    shown.lines = wrapMessage(text, width);
    shown.lineCount = static_cast<int>(shown.lines.size());
    shown.lineWidth = 0;
    for (const auto& line : shown.lines)
        shown.lineWidth = std::max(shown.lineWidth, static_cast<int>(line.size()));
    shown.left = (80 - shown.lineWidth) / 2;

    Console::moveCursor(1, 1, false);
    shown.saved = saveRegion(top, shown.left, shown.lineCount + 2, shown.lineWidth + 3);

    useWindowColours();
    const std::string rule(static_cast<std::size_t>(shown.lineWidth + 1), box::kDoubleHorizontal);
    Console::moveCursor(top, shown.left);
    Console::writeLine(box::kDoubleTopLeft + rule + box::kDoubleTopRight);
    for (int k = 0; k < shown.lineCount; ++k) {
        std::string row(1, box::kDoubleVertical);
        if (k > 0)
            row += ' ';
        row += shown.lines[static_cast<std::size_t>(k)];
        row.resize(static_cast<std::size_t>(shown.lineWidth + 2), ' ');
        row += box::kDoubleVertical;
        Console::moveCursor(top + 1 + k, shown.left);
        Console::writeLine(row);
    }
    Console::moveCursor(top + shown.lineCount + 1, shown.left);
    Console::writeLine(box::kDoubleBottomLeft + rule + box::kDoubleBottomRight);
}

bool messageBoxShown() {
    return shown.saved.has_value();
}

} // namespace screen
