// Drawing the main menu, moving its highlight, and dispatching the chosen action.
#include "shell/main_menu.h"

#include <array>
#include <string>

#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "params/settings_file.h"
#include "params/setup_screen.h"
#include "screen/backdrop.h"
#include "screen/box_chars.h"
#include "screen/cell_region.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "screen/menu_highlight.h"
#include "shell/menu_actions.h"
#include "terminal/pc_keys.h"
#include "upload/file_name_dialog.h"

namespace shell {

namespace {

// The row and column are those of the text's first cell, one column right of the box's left edge.
struct MenuItem {
    int row;
    int column;
    int width;
    int number;
    std::string_view text;
};

// Item n must stand at index n - 1, as runMainMenu looks it up that way. The rows must match
// drawMenu's output: the box starts at row 7 with its top edge, title and separator, so the items
// begin at row 10. The texts are 35 characters long, padded to fill the inside of the box.
constexpr std::array<MenuItem, 5> kItems{{
    {10, 21, 34, 1, " 1. Setup Parameters               "},
    {11, 21, 34, 2, " 2. Upload data (automatic mode)   "},
    {12, 21, 34, 3, " 3. Upload data (interactive mode) "},
    {13, 21, 34, 4, " 4. Clear Vokitra's memory         "},
    {14, 21, 34, 5, " 5. Quit                           "},
}};

constexpr int kBoxTop = 7;
constexpr int kBoxLeft = 20;
constexpr int kBoxRows = 9;
constexpr int kBoxColumns = 37;
constexpr int kQuit = 5;
constexpr std::string_view kTitle = "    Vokitra Interface Program      ";
constexpr std::string_view kVersion = VOKITRA_VERSION;
// The bottom rule: its double line up to "[v VERSION]", then one more before the corner.
constexpr std::size_t kRuleBeforeVersion =
    static_cast<std::size_t>(kBoxColumns) - 2 - (kVersion.size() + 4) - 1;

// current stays between 1 and 5. A new Selection is made for each drawn menu, so the highlight
// starts at item 1 again after an action.
struct Selection {
    int current = 1;
    bool firstDisplay = true;
};

std::string boxRow(char left, char fill, char right) {
    return left + std::string(35, fill) + right;
}

// Draws the status row and the box; returns the cells the box covers.
screen::SavedRegion drawMenu(screen::Console& console, const params::CommParameters& settings) {
    screen::drawStatusRow(console, 1, settings.lineSpec, settings.recordTerminator);
    console.moveCursor(1, 1, false);
    auto saved = screen::saveRegion(console, kBoxTop, kBoxLeft, kBoxRows, kBoxColumns);
    screen::useWindowColours(console);
    console.moveCursor(kBoxTop, kBoxLeft, false);
    using namespace screen::box;
    const std::array<std::string, 3> head{
        boxRow(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight),
        kDoubleVertical + std::string(kTitle) + kDoubleVertical,
        boxRow(kTeeLeft, kSingleHorizontal, kTeeRight),
    };
    for (const auto& row : head) {
        console.moveCursor(std::nullopt, kBoxLeft);
        console.writeLine(row);
    }
    console.moveCursor(std::nullopt, kBoxLeft);
    console.writeText(std::string(1, kDoubleVertical));
    screen::useHighlightColours(console);
    console.writeText(kItems[0].text);
    screen::useWindowColours(console);
    console.writeLine(std::string(1, kDoubleVertical));
    for (std::size_t i = 1; i < kItems.size(); ++i) {
        console.moveCursor(std::nullopt, kBoxLeft);
        console.writeLine(kDoubleVertical + std::string(kItems[i].text) + kDoubleVertical);
    }
    console.moveCursor(std::nullopt, kBoxLeft);
    console.writeLine(kDoubleBottomLeft + std::string(kRuleBeforeVersion, kDoubleHorizontal) +
                      "[v " + std::string(kVersion) + "]" + kDoubleHorizontal + kDoubleBottomRight);
    return saved;
}

// Returns the chosen item, or nothing when the highlight is to move.
std::optional<int> selectItem(screen::Console& console, Selection& sel, int width,
                              std::string_view text) {
    const int row = console.cursorRow();
    const int column = console.cursorColumn();
    if (sel.current == 1 && sel.firstDisplay) {
        console.moveCursor(std::nullopt, std::nullopt, false);
    } else {
        console.writeText(std::string(static_cast<std::size_t>(width + 1), ' '));
        screen::useHighlightColours(console);
        console.moveCursor(row, column, false);
        console.writeText(text);
        console.moveCursor(row, column);
    }
    std::optional<int> result;
    for (bool waiting = true; waiting;) {
        const std::string key = console.nextKey();
        const auto effect = menuKeyEffect(key);
        waiting = false;
        switch (effect.action) {
        case MenuKeyAction::Next:
        case MenuKeyAction::Previous:
        case MenuKeyAction::First:
        case MenuKeyAction::Last:
            // The moves are the highlight helper's keys.
            sel.current = screen::movedHighlight(*screen::highlightMove(key), sel.current,
                                                 static_cast<int>(kItems.size()));
            break;
        case MenuKeyAction::Choose:
            if (effect.item != 0)
                sel.current = effect.item;
            result = sel.current;
            break;
        case MenuKeyAction::Quit:
            result = kQuit;
            break;
        case MenuKeyAction::Beep:
            console.beep();
            waiting = true;
            break;
        case MenuKeyAction::Ignore:
        case MenuKeyAction::None:
            waiting = true;
            break;
        }
    }
    screen::useWindowColours(console);
    console.moveCursor(row, column, false);
    console.writeText(text);
    console.moveCursor(row, column);
    return result;
}

void removeMenuBox(screen::Console& console, const screen::SavedRegion& saved) {
    screen::restoreRegion(console, saved);
}

} // namespace

MenuKeyEffect menuKeyEffect(std::string_view key) {
    if (const auto move = screen::highlightMove(key)) {
        switch (*move) {
        case screen::HighlightMove::Next:
            return {MenuKeyAction::Next};
        case screen::HighlightMove::Previous:
            return {MenuKeyAction::Previous};
        case screen::HighlightMove::First:
            return {MenuKeyAction::First};
        case screen::HighlightMove::Last:
            return {MenuKeyAction::Last};
        }
    }
    if (terminal::pc_key::scanCodeOf(key))
        return {MenuKeyAction::Beep};
    if (key.empty())
        return {MenuKeyAction::None};
    const char c = key[0];
    if (c >= '1' && c <= '4')
        return {MenuKeyAction::Choose, c - '0'};
    if (c == '5' || c == terminal::pc_key::kEsc)
        return {MenuKeyAction::Quit};
    if (c == terminal::pc_key::kEnter)
        return {MenuKeyAction::Choose};
    if (c == 0)
        return {MenuKeyAction::Ignore};
    return {MenuKeyAction::Beep};
}

void runMainMenu(Program& program) {
    screen::Console& console = program.console;
    const params::CommParameters& settings = program.parameters.commParameters;
    for (int chosen = 0; chosen != kQuit;) {
        screen::drawBackdrop(console);
        const auto saved = drawMenu(console, settings);

        Selection sel;
        std::optional<int> result;
        while (!result) {
            screen::useWindowColours(console);
            const auto& item = kItems[static_cast<std::size_t>(sel.current - 1)];
            console.moveCursor(item.row, item.column);
            result = selectItem(console, sel, item.width, item.text);
            if (!result)
                sel.firstDisplay = false;
        }
        chosen = *result;
        program.link.port.selectRegisters(settings.lineSpec);
        switch (chosen) {
        case 1:
            removeMenuBox(console, saved);
            params::runSetupScreen(console, program.parameters);
            params::saveSettings(program.parameters, params::kSettingsFileName);
            break;
        case 2:
        case 3:
            if (params::settingIs(settings.saveDataToFile, "YES")) {
                removeMenuBox(console, saved);
                screen::drawStatusRow(console, 3);
                // An empty name: the user gave none, and there is nothing to upload into.
                upload::askOutputFileName(console, program.fileName);
                if (program.fileName.outputFileName.empty())
                    break;
            }
            runUploadAction(program, chosen == 2 ? UploadMode::Automatic : UploadMode::Interactive);
            break;
        case 4:
            runClearMemoryAction(program);
            break;
        default:
            removeMenuBox(console, saved);
            break;
        }
    }
}

} // namespace shell
