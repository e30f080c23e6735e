// From what curses reports for a key to the PC key code the program expects.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A key code of our own for Ctrl+Backspace, bound to the sequences of terminals that report it
// distinctly. Above every code curses gives to keys it knows, and small enough for its tables.
inline constexpr std::uint32_t kCtrlBackspaceKeyCode = 0x7F00;

// code is what get_wch stored and isKeyCode whether it returned KEY_CODE_YES. The result is ""
// when there is nothing to deliver (KEY_RESIZE included), one byte for an ordinary key, or 0
// followed by the scan code for an extended key; never a lone 0.
std::string translateKey(std::uint32_t code, bool isKeyCode);

} // namespace platform
