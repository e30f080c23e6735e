// The choice pop-up: its box, its bar and the keys that move it.
#include "params/choice_popup.h"

#include <string>

#include "params/comm_parameters.h"
#include "screen/box_chars.h"
#include "screen/cell_region.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "screen/menu_highlight.h"
#include "terminal/pc_keys.h"

namespace params {

namespace {

using screen::Console::moveCursor;
using screen::Console::writeLine;
using screen::Console::writeText;

void drawBox(int row, int column, const OptionList& list, int count, int width) {
    using namespace screen::box;
    const std::string rule(static_cast<std::size_t>(width), kDoubleHorizontal);
    screen::useWindowColours();
    moveCursor(row, column, false);
    writeLine(kDoubleTopLeft + rule + kDoubleTopRight);
    for (int i = 0; i < count; ++i) {
        moveCursor(std::nullopt, column);
        writeLine(kDoubleVertical + list.choices.at(static_cast<std::size_t>(i)) + kDoubleVertical);
    }
    moveCursor(std::nullopt, column);
    writeLine(kDoubleBottomLeft + rule + kDoubleBottomRight);
}

void showText(int row, int column, std::string_view text) {
    moveCursor(row, column, false);
    writeText(text);
    moveCursor(row, column);
}

} // namespace

ChoiceOutcome selectChoice(int lineRow, int lineColumn, int count, int& index,
                           std::string_view text) {
    screen::useHighlightColours();
    showText(lineRow, lineColumn, text);
    ChoiceOutcome outcome = ChoiceOutcome::Moved;
    for (bool waiting = true; waiting;) {
        const std::string key = screen::Console::nextKey();
        waiting = false;
        if (const auto move = screen::highlightMove(key)) {
            index = screen::movedHighlight(*move, index, count);
        } else if (terminal::pc_key::scanCodeOf(key)) {
            screen::Console::beep();
            waiting = true;
        } else if (key[0] == terminal::pc_key::kEnter) {
            outcome = ChoiceOutcome::Accepted;
        } else if (key[0] == terminal::pc_key::kEsc) {
            outcome = ChoiceOutcome::Cancelled;
        } else {
            if (key[0] != '\0')
                screen::Console::beep();
            waiting = true;
        }
    }
    screen::useWindowColours();
    showText(lineRow, lineColumn, text);
    return outcome;
}

void runChoicePopup(int row, int column, int parameter, int count, int width) {
    moveCursor(1, 1, false);
    const auto saved = screen::saveRegion(row, column, count + 2, width + 2);
    const auto& list = optionTable.lists.at(static_cast<std::size_t>(parameter));
    drawBox(row, column, list, count, width);

    auto& entry = currentChoices.entries.at(static_cast<std::size_t>(parameter));
    const CurrentChoice initial = entry;
    ChoiceOutcome outcome = ChoiceOutcome::Moved;
    while (outcome == ChoiceOutcome::Moved) {
        // A value that matches no choice (index 0) has no line of its own: the bar starts on
        // the first choice, so it never covers the border and Enter never takes a text off
        // the list.
        const bool onList = entry.index >= 1 && entry.index <= count;
        int index = onList ? entry.index : 1;
        const std::string text = onList ? entry.value : list.choices.at(0);
        outcome = selectChoice(row + index, column + 1, count, index, text);
        entry.value = list.choices.at(static_cast<std::size_t>(index - 1));
        entry.index = index;
    }
    if (outcome == ChoiceOutcome::Cancelled)
        entry = initial;
    screen::restoreRegion(saved);
}

} // namespace params
