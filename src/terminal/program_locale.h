// The program's locale, chosen once at start: the user's, with a character set the screen can be
// drawn in.
#pragma once

namespace terminal {

// The user's locale, except that numbers keep the decimal point and that a character set other
// than UTF-8 is replaced by UTF-8, in which every glyph of a file name has a character. Typed
// file names are written to the file system in the character set chosen here. The terminal is
// still drawn in the user's character set (see DrawingMode).
void chooseProgramLocale();

} // namespace terminal
