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

using screen::Console::moveCursor;
using screen::Console::writeLine;
using screen::Console::writeText;

constexpr int kWindowTop = 7;
constexpr int kWindowLeft = 20;
constexpr int kWindowRows = 12;
// The saved area reaches three columns past the frame, to column 56.
constexpr int kSavedColumns = 37;
constexpr int kInnerWidth = 32;
constexpr std::string_view kTitle = "    Communication Parameters    ";

// Indexed by parameter number - 1; each is 32 characters, dots up to column 44.
constexpr std::array<std::string_view, kParameterCount> kLabels{
    " Serial Port ...........        ", " Baud Rate .............        ",
    " Data Bits .............        ", " Parity ................        ",
    " Stop Bit ..............        ", " Record Terminator .....        ",
    " Display Data ..........        ", " Save Data To File .....        ",
};

struct FieldPosition {
    int row;
    int column;
    int width;
    int parameter;
};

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
constexpr int kNoParityIndex = 5;

CurrentChoice& choiceOf(int parameter) {
    return currentChoices.entries.at(static_cast<std::size_t>(parameter));
}

// The number a value begins with, as the data bits are judged ("8" and "8 " read 8).
bool readsEight(std::string_view value) {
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

void drawWindow() {
    using namespace screen::box;
    std::array<std::string, kWindowRows> rows;
    rows[0] = frameRow(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
    rows[1] = kDoubleVertical + std::string(kTitle) + kDoubleVertical;
    rows[2] = frameRow(kTeeLeft, kSingleHorizontal, kTeeRight);
    for (std::size_t p = 0; p < kLabels.size(); ++p)
        rows[3 + p] = kDoubleVertical + std::string(kLabels[p]) + kDoubleVertical;
    rows[11] = frameRow(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);

    screen::useWindowColours();
    moveCursor(kWindowTop, kWindowLeft, false);
    for (const auto& row : rows) {
        moveCursor(std::nullopt, kWindowLeft);
        writeLine(row);
    }
}

void drawValues() {
    const auto& first = kFieldPositions[0];
    screen::useHighlightColours();
    moveCursor(first.row, first.column);
    writeText(choiceOf(first.parameter).value);
    screen::useWindowColours();
    for (std::size_t i = 1; i < kFieldPositions.size(); ++i) {
        const auto& field = kFieldPositions[i];
        moveCursor(field.row, field.column);
        writeLine(choiceOf(field.parameter).value);
    }
}

void openPopup(const FieldPosition& field) {
    const auto& list = optionTable.lists.at(static_cast<std::size_t>(field.parameter));
    if (!(field.parameter == kParity && readsEight(choiceOf(kDataBits).value)))
        runChoicePopup(field.row, field.column + kPopupOffset, field.parameter, list.count,
                       static_cast<int>(list.choices[0].size()));
    // Eight data bits leave no room for a parity bit in the frame the device uses.
    if (field.parameter == kDataBits && readsEight(choiceOf(kDataBits).value)) {
        screen::useWindowColours();
        moveCursor(field.row + 1, field.column);
        writeLine(kNoParity);
        auto& parity = choiceOf(kParity);
        parity.value = std::string(kNoParity);
        parity.index = kNoParityIndex;
    }
}

} // namespace

std::optional<FieldKey> editField(SetupSelection& selection, int width, std::string_view value) {
    const int row = screen::Console::cursorRow();
    const int column = screen::Console::cursorColumn();
    // F2 rewrites the current choices while this waits; the field is put back as it was shown.
    const std::string shown(value);
    if (selection.current == 1 && selection.firstEntry) {
        moveCursor(std::nullopt, std::nullopt, false);
    } else {
        writeText(std::string(static_cast<std::size_t>(width + 1), ' '));
        screen::useHighlightColours();
        moveCursor(row, column, false);
        writeText(shown);
        moveCursor(row, column);
    }

    std::optional<FieldKey> result;
    for (bool waiting = true; waiting;) {
        const std::string key = screen::Console::nextKey();
        waiting = false;
        const auto scan = terminal::pc_key::scanCodeOf(key);
        if (const auto move = screen::highlightMove(key)) {
            selection.current = screen::movedHighlight(*move, selection.current, kParameterCount);
        } else if (scan == terminal::pc_key::kScanF2) {
            resetParametersToDefaults();
            result = FieldKey::F2;
        } else if (scan == terminal::pc_key::kScanF10) {
            result = FieldKey::F10;
        } else if (scan) {
            screen::Console::beep();
            waiting = true;
        } else if (key[0] == terminal::pc_key::kEnter) {
            result = FieldKey::Enter;
        } else {
            if (key[0] != '\0')
                screen::Console::beep();
            waiting = true;
        }
    }

    screen::useWindowColours();
    moveCursor(row, column, false);
    writeText(shown);
    moveCursor(row, column);
    return result;
}

void runSetupScreen() {
    screen::drawStatusRow(static_cast<int>(screen::StatusKind::SetupKeys));
    moveCursor(1, 1, false);
    const auto saved = screen::saveRegion(kWindowTop, kWindowLeft, kWindowRows, kSavedColumns);
    drawWindow();
    drawValues();

    SetupSelection selection;
    for (;;) {
        screen::useWindowColours();
        const auto& field = kFieldPositions.at(static_cast<std::size_t>(selection.current - 1));
        moveCursor(field.row, field.column);
        const auto key = editField(selection, field.width, choiceOf(field.parameter).value);
        if (key == FieldKey::Enter)
            openPopup(field);
        if (key == FieldKey::F2 || key == FieldKey::F10)
            break;
        selection.firstEntry = false;
    }
    screen::restoreRegion(saved);
}

} // namespace params
