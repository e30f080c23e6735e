// The framed, word-wrapped message window centred three rows below the cursor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace screen {

class Console;

// Every message of the program wraps at this width.
inline constexpr int kMessageWidth = 50;

// Word-wraps text into lines of at most width characters, as the box shows them: text length /
// width + 1 lines, trailing ones empty when the words fit in fewer, and more only where breaking
// at blanks would otherwise lose the text's end.
std::vector<std::string> wrapMessage(std::string_view text, int width);

// A non-empty text shows a box three rows below the cursor, removing any box still shown first;
// an empty text removes the box shown last on this console and restores the cells it covered,
// which the console keeps meanwhile, wherever the cursor is by then.
void MessageBox(Console& console, int width, std::string_view text);

} // namespace screen
