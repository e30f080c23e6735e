// The setup window: its frame, its fields and the keys that move between them.
#include "params/setup_screen.h"

#include <array>
#include <cctype>
#include <string>

#include "params/choice_popup.h"
#include "params/comm_parameters.h"
#include "screen/backdrop.h"
#include "screen/box_chars.h"
#include "screen/cell_region.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "screen/menu_highlight.h"
#include "terminal/pc_keys.h"

namespace params {

namespace {

// With the two borders the frame is 34 columns wide and covers rows 7 to 18 and columns 20 to 53.
constexpr int kWindowTop = 7;
constexpr int kWindowLeft = 20;
constexpr int kWindowRows = 12;
// The saved area reaches three columns past the frame, to column 56.
constexpr int kSavedColumns = 37;
// The title and each label must be exactly this long, or the right border of their row shifts.
constexpr int kInnerWidth = 32;
constexpr std::string_view kTitle = "    Communication Parameters    ";

// Indexed by parameter number - 1; each is 32 characters, dots up to column 44.
constexpr std::array<std::string_view, kParameterCount> kLabels{
    " Serial Port ...........        ", " Baud Rate .............        ",
    " Data Bits .............        ", " Parity ................        ",
    " Stop Bit ..............        ", " Record Terminator .....        ",
    " Display Data ..........        ", " Save Data To File .....        ",
};

// Screen position of a field's value, and the number of cells it may take up.
struct FieldPosition {
    int row;
    int column;
    int width;
    int parameter;
};

// Must stay in parameter order, because runSetupScreen looks a field up by selection.current - 1.
// The rows start at 10, three below the window top, past the top border, the title and the rule.
constexpr std::array<FieldPosition, kParameterCount> kFieldPositions{{
    {.row = 10, .column = 47, .width = 5, .parameter = 1},
    {.row = 11, .column = 47, .width = 5, .parameter = 2},
    {.row = 12, .column = 47, .width = 5, .parameter = 3},
    {.row = 13, .column = 47, .width = 5, .parameter = 4},
    {.row = 14, .column = 47, .width = 5, .parameter = 5},
    {.row = 15, .column = 47, .width = 5, .parameter = 6},
    {.row = 16, .column = 47, .width = 5, .parameter = 7},
    {.row = 17, .column = 47, .width = 5, .parameter = 8},
}};

// The pop-up opens this many columns right of a field's value.
constexpr int kPopupOffset = 7;
constexpr std::string_view kNoParity = "NONE ";
// Position of "NONE " in the parity option list, counted from 1; it has to follow if that list is
// reordered.
constexpr int kNoParityIndex = 5;

CurrentChoice& choiceOf(ParameterSet& set, int parameter) {
    return set.currentChoices.entries.at(static_cast<std::size_t>(parameter));
}

// The number a value begins with, as the data bits are judged ("8" and "8 " read 8).
bool readsEight(std::string_view value) {
    // "08" reads 8, while "80" passes 8 at its second digit and gives false. Leaving at that point
    // also keeps a long run of digits from overflowing the int. Text without a leading digit reads
    // 0.
    const std::string text = trimLeft(value);
    int number = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        number = number * 10 + (c - '0');
        if (number > 8)
            return false;
    }
    return number == 8;
}

std::string frameRow(char left, char fill, char right) {
    return left + std::string(kInnerWidth, fill) + right;
}

void drawWindow(screen::Console& console) {
    using namespace screen::box;
    std::array<std::string, kWindowRows> rows;
    rows[0] = frameRow(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
    rows[1] = kDoubleVertical + std::string(kTitle) + kDoubleVertical;
    rows[2] = frameRow(kTeeLeft, kSingleHorizontal, kTeeRight);
    for (std::size_t p = 0; p < kLabels.size(); ++p)
        rows[3 + p] = kDoubleVertical + std::string(kLabels[p]) + kDoubleVertical;
    rows[11] = frameRow(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);

    screen::useWindowColours(console);
    // The row is set only here. In the loop, writeLine takes the cursor down a row and moveCursor
    // just brings it back to the left edge.
    console.moveCursor(kWindowTop, kWindowLeft, false);
    for (const auto& row : rows) {
        console.moveCursor(std::nullopt, kWindowLeft);
        console.writeLine(row);
    }
}

// The first value is drawn highlighted because the selection starts on that field and editField
// skips its own highlighting on the first entry.
void drawValues(screen::Console& console, ParameterSet& set) {
    const auto& first = kFieldPositions[0];
    screen::useHighlightColours(console);
    console.moveCursor(first.row, first.column);
    console.writeText(choiceOf(set, first.parameter).value);
    screen::useWindowColours(console);
    for (std::size_t i = 1; i < kFieldPositions.size(); ++i) {
        const auto& field = kFieldPositions[i];
        console.moveCursor(field.row, field.column);
        console.writeLine(choiceOf(set, field.parameter).value);
    }
}

// Runs the pop-up for one field and keeps parity in step with the data bits. The choices of a
// parameter are padded to equal length, so the first one's size gives the width for all. With
// eight data bits, Enter on the parity field opens nothing.
void openPopup(screen::Console& console, ParameterSet& set, const FieldPosition& field) {
    const auto& list = set.optionTable.lists.at(static_cast<std::size_t>(field.parameter));
    if (!(field.parameter == kParity && readsEight(choiceOf(set, kDataBits).value)))
        runChoicePopup(console, set, field.row, field.column + kPopupOffset, field.parameter,
                       list.count, static_cast<int>(list.choices[0].size()));
    // Eight data bits leave no room for a parity bit in the frame the device uses.
    if (field.parameter == kDataBits && readsEight(choiceOf(set, kDataBits).value)) {
        // The data bits are read again after the pop-up, so this also runs when Esc leaves an 8 in
        // place. Parity sits one row below the data bits, hence row + 1. Going back to 7 later
        // doesn't bring the earlier parity back; it stays NONE until another is picked.
        screen::useWindowColours(console);
        console.moveCursor(field.row + 1, field.column);
        console.writeLine(kNoParity);
        auto& parity = choiceOf(set, kParity);
        parity.value = std::string(kNoParity);
        parity.index = kNoParityIndex;
    }
}

} // namespace

std::optional<FieldKey> editField(screen::Console& console, ParameterSet& set,
                                  SetupSelection& selection, int width, std::string_view value) {
    // The cursor position on entry is the field's position; it is kept because each write moves
    // the cursor and the field is written again before returning.
    const int row = console.cursorRow();
    const int column = console.cursorColumn();
    // F2 rewrites the current choices while this waits; the field is put back as it was shown.
    const std::string shown(value);
    // drawValues has already shown field 1 highlighted, so the first pass leaves it as it is.
    if (selection.current == 1 && selection.firstEntry) {
        console.moveCursor(std::nullopt, std::nullopt, false);
    } else {
        // Clears one cell more than the value's width, columns 47 to 52, stopping just short of
        // the border at 53. A shorter value thus leaves nothing of a longer one behind it.
        console.writeText(std::string(static_cast<std::size_t>(width + 1), ' '));
        screen::useHighlightColours(console);
        console.moveCursor(row, column, false);
        console.writeText(shown);
        console.moveCursor(row, column);
    }

    std::optional<FieldKey> result;
    for (bool waiting = true; waiting;) {
        const std::string key = console.nextKey();
        // Each key is taken as the final one until a branch below finds no meaning in it and sets
        // waiting again.
        waiting = false;
        const auto scan = terminal::pc_key::scanCodeOf(key);
        // Tested ahead of the scan codes, since a movement key that carries one would otherwise
        // reach the branch that beeps. The result stays empty, which tells the caller that only
        // the selection changed.
        if (const auto move = screen::highlightMove(key)) {
            selection.current = screen::movedHighlight(*move, selection.current, kParameterCount);
        } else if (scan == terminal::pc_key::kScanF2) {
            // Takes effect at once on the settings as well as the current choices, before the
            // window closes.
            resetParametersToDefaults(set);
            result = FieldKey::F2;
        } else if (scan == terminal::pc_key::kScanF10) {
            result = FieldKey::F10;
        } else if (scan) {
            console.beep();
            waiting = true;
        } else if (key[0] == terminal::pc_key::kEnter) {
            result = FieldKey::Enter;
        } else {
            // Indexing an empty std::string at 0 yields '\0', so an empty key goes back to waiting
            // without a beep.
            if (key[0] != '\0')
                console.beep();
            waiting = true;
        }
    }

    // The field loses its highlight whichever key ended the wait, because the selection may now be
    // on another one. After Enter, the next call highlights it again.
    screen::useWindowColours(console);
    console.moveCursor(row, column, false);
    console.writeText(shown);
    console.moveCursor(row, column);
    return result;
}

// Picks from the pop-up end up in the current choices; closing with F10 doesn't copy them to
// commParameters, which saveSettings does.
void runSetupScreen(screen::Console& console, ParameterSet& set) {
    screen::drawStatusRow(console, static_cast<int>(screen::StatusKind::SetupKeys));
    console.moveCursor(1, 1, false);
    // Has to come before drawWindow, or the restore at the end would put the window itself back.
    const auto saved =
        screen::saveRegion(console, kWindowTop, kWindowLeft, kWindowRows, kSavedColumns);
    drawWindow(console);
    drawValues(console, set);

    SetupSelection selection;
    for (;;) {
        // Set on each pass because the pop-up may have left other colours, and editField clears
        // the field before choosing its own.
        screen::useWindowColours(console);
        const auto& field = kFieldPositions.at(static_cast<std::size_t>(selection.current - 1));
        console.moveCursor(field.row, field.column);
        const auto key =
            editField(console, set, selection, field.width, choiceOf(set, field.parameter).value);
        if (key == FieldKey::Enter)
            openPopup(console, set, field);
        // A movement key gives an empty result, which equals neither value, so the loop goes on
        // with the newly selected field.
        if (key == FieldKey::F2 || key == FieldKey::F10)
            break;
        // Cleared after the first key whatever it was, so that a return to field 1 draws its
        // highlight again.
        selection.firstEntry = false;
    }
    screen::restoreRegion(console, saved);
}

} // namespace params
