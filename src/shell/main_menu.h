// The main menu: the framed box of five items over the backdrop, and the dispatch of actions.
#pragma once

#include <optional>
#include <string_view>

#include "shell/program.h"

namespace shell {

enum class MenuKeyAction { None, Next, Previous, First, Last, Choose, Quit, Ignore, Beep };

// What a key does in the menu; the digit keys 1 to 4 also carry their item.
struct MenuKeyEffect {
    MenuKeyAction action;
    int item = 0;
};
MenuKeyEffect menuKeyEffect(std::string_view key);

// Runs the menu until the user quits.
void runMainMenu(Program& program);

} // namespace shell
