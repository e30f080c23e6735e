// Drawing the main menu, moving its highlight, and dispatching the chosen action.
#include "shell/main_menu.h"

#include <array>
#include <string>

#include "link/clear_memory.h"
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
#include "terminal/pc_keys.h"
#include "upload/file_name_dialog.h"
#include "upload/upload_automatic.h"
#include "upload/upload_interactive.h"

namespace shell {

namespace {

using screen::Console::moveCursor;
using screen::Console::writeLine;
using screen::Console::writeText;

struct MenuItem {
    int row;
    int column;
    int width;
    int number;
    std::string_view text;
};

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

struct Selection {
    int current = 1;
    bool firstDisplay = true;
};

std::string boxRow(char left, char fill, char right) {
    return left + std::string(35, fill) + right;
}

// Draws the status row and the box; returns the cells the box covers.
screen::SavedRegion drawMenu() {
    screen::drawStatusRow(1, params::commParameters.lineSpec,
                          params::commParameters.recordTerminator);
    moveCursor(1, 1, false);
    auto saved = screen::saveRegion(kBoxTop, kBoxLeft, kBoxRows, kBoxColumns);
    screen::useWindowColours();
    moveCursor(kBoxTop, kBoxLeft, false);
    using namespace screen::box;
    const std::array<std::string, 3> head{
        boxRow(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight),
        kDoubleVertical + std::string(kTitle) + kDoubleVertical,
        boxRow(kTeeLeft, kSingleHorizontal, kTeeRight),
    };
    for (const auto& row : head) {
        moveCursor(std::nullopt, kBoxLeft);
        writeLine(row);
    }
    moveCursor(std::nullopt, kBoxLeft);
    writeText(std::string(1, kDoubleVertical));
    screen::useHighlightColours();
    writeText(kItems[0].text);
    screen::useWindowColours();
    writeLine(std::string(1, kDoubleVertical));
    for (std::size_t i = 1; i < kItems.size(); ++i) {
        moveCursor(std::nullopt, kBoxLeft);
        writeLine(kDoubleVertical + std::string(kItems[i].text) + kDoubleVertical);
    }
    moveCursor(std::nullopt, kBoxLeft);
    writeLine(kDoubleBottomLeft + std::string(kRuleBeforeVersion, kDoubleHorizontal) + "[v " +
              std::string(kVersion) + "]" + kDoubleHorizontal + kDoubleBottomRight);
    return saved;
}

// Returns the chosen item, or nothing when the highlight is to move.
std::optional<int> selectItem(Selection& sel, int width, std::string_view text) {
    const int row = screen::Console::cursorRow();
    const int column = screen::Console::cursorColumn();
    if (sel.current == 1 && sel.firstDisplay) {
        moveCursor(std::nullopt, std::nullopt, false);
    } else {
        writeText(std::string(static_cast<std::size_t>(width + 1), ' '));
        screen::useHighlightColours();
        moveCursor(row, column, false);
        writeText(text);
        moveCursor(row, column);
    }
    std::optional<int> result;
    for (bool waiting = true; waiting;) {
        const std::string key = screen::Console::nextKey();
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
            screen::Console::beep();
            waiting = true;
            break;
        case MenuKeyAction::Ignore:
        case MenuKeyAction::None:
            waiting = true;
            break;
        }
    }
    screen::useWindowColours();
    moveCursor(row, column, false);
    writeText(text);
    moveCursor(row, column);
    return result;
}

void removeMenuBox(const screen::SavedRegion& saved) {
    screen::restoreRegion(saved);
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

void runMainMenu() {
    for (int chosen = 0; chosen != kQuit;) {
        screen::drawBackdrop();
        const auto saved = drawMenu();

        Selection sel;
        std::optional<int> result;
        while (!result) {
            screen::useWindowColours();
            const auto& item = kItems[static_cast<std::size_t>(sel.current - 1)];
            moveCursor(item.row, item.column);
            result = selectItem(sel, item.width, item.text);
            if (!result)
                sel.firstDisplay = false;
        }
        chosen = *result;
        devlink::SerialPort::selectRegisters(params::commParameters.lineSpec);
        switch (chosen) {
        case 1:
            removeMenuBox(saved);
            params::runSetupScreen();
            params::saveSettings(params::kSettingsFileName);
            break;
        case 2:
        case 3:
            if (params::settingIs(params::commParameters.saveDataToFile, "YES")) {
                removeMenuBox(saved);
                screen::drawStatusRow(3);
                // An empty name: the user gave none, and there is nothing to upload into.
                upload::askOutputFileName();
                if (upload::outputFileName.empty())
                    break;
            }
            if (chosen == 2)
                upload::uploadAutomatic();
            else
                upload::uploadInteractive();
            break;
        case 4:
            devlink::clearDeviceMemory();
            break;
        default:
            removeMenuBox(saved);
            break;
        }
    }
}

} // namespace shell
