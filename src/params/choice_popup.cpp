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

// Lets the user pick one of a parameter's choices in a box laid over the screen. runChoicePopup
// saves the cells beneath, draws the box and calls selectChoice again after each move;
// selectChoice highlights one line, reads keys until one moves, accepts or cancels, and paints the
// line back. Every move is written to the parameter set at once, so cancelling depends on the copy
// taken before the loop.
void drawBox(screen::Console& console, int row, int column, const OptionList& list, int count,
             int width) {
    using namespace screen::box;
    const std::string rule(static_cast<std::size_t>(width), kDoubleHorizontal);
    screen::useWindowColours(console);
    console.moveCursor(row, column, false);
    console.writeLine(kDoubleTopLeft + rule + kDoubleTopRight);
    for (int i = 0; i < count; ++i) {
        console.moveCursor(std::nullopt, column);
        // Nothing pads the choice here: its text must be width characters long for the right
        // border to line up.
        console.writeLine(kDoubleVertical + list.choices.at(static_cast<std::size_t>(i)) +
                          kDoubleVertical);
    }
    console.moveCursor(std::nullopt, column);
    console.writeLine(kDoubleBottomLeft + rule + kDoubleBottomRight);
}

void showText(screen::Console& console, int row, int column, std::string_view text) {
    console.moveCursor(row, column, false);
    console.writeText(text);
    console.moveCursor(row, column);
}

} // namespace

// Handles one line of the list, whose text the caller passes. A move changes only index; the
// caller must call again to show the bar on the new line.
ChoiceOutcome selectChoice(screen::Console& console, int lineRow, int lineColumn, int count,
                           int& index, std::string_view text) {
    screen::useHighlightColours(console);
    showText(console, lineRow, lineColumn, text);
    ChoiceOutcome outcome = ChoiceOutcome::Moved;
    for (bool waiting = true; waiting;) {
        const std::string key = console.nextKey();
        waiting = false;
        if (const auto move = screen::highlightMove(key)) {
            index = screen::movedHighlight(*move, index, count);
        } else if (terminal::pc_key::scanCodeOf(key)) {
            // Reached only by keys highlightMove did not take, so a movement key is never refused
            // here.
            console.beep();
            waiting = true;
        } else if (key[0] == terminal::pc_key::kEnter) {
            outcome = ChoiceOutcome::Accepted;
        } else if (key[0] == terminal::pc_key::kEsc) {
            outcome = ChoiceOutcome::Cancelled;
        } else {
            // A key that starts with a null character is passed over without a beep.
            if (key[0] != '\0')
                console.beep();
            waiting = true;
        }
    }
    screen::useWindowColours(console);
    // Still the line the bar was on, though index may already name another.
    showText(console, lineRow, lineColumn, text);
    return outcome;
}

void runChoicePopup(screen::Console& console, ParameterSet& set, int row, int column, int parameter,
                    int count, int width) {
    console.moveCursor(1, 1, false);
    // Two more each way for the border: 5 choices of width 10 take 7 rows by 12 columns.
    const auto saved = screen::saveRegion(console, row, column, count + 2, width + 2);
    const auto& list = set.optionTable.lists.at(static_cast<std::size_t>(parameter));
    drawBox(console, row, column, list, count, width);

    auto& entry = set.currentChoices.entries.at(static_cast<std::size_t>(parameter));
    const CurrentChoice initial = entry;
    ChoiceOutcome outcome = ChoiceOutcome::Moved;
    while (outcome == ChoiceOutcome::Moved) {
        // A value that matches no choice (index 0) has no line of its own: the bar starts on
        // the first choice, so it never covers the border and Enter never takes a text off
        // the list.
        const bool onList = entry.index >= 1 && entry.index <= count;
        int index = onList ? entry.index : 1;
        const std::string text = onList ? entry.value : list.choices.at(0);
        // The top border is on row itself, so with row 5 and index 3 the bar is on row 8, and the
        // value below comes from element 2.
        outcome = selectChoice(console, row + index, column + 1, count, index, text);
        entry.value = list.choices.at(static_cast<std::size_t>(index - 1));
        entry.index = index;
    }
    // Puts back value and index together, including a value that was not on the list.
    if (outcome == ChoiceOutcome::Cancelled)
        entry = initial;
    screen::restoreRegion(console, saved);
}

} // namespace params
