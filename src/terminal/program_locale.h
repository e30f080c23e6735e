// The program's locale, chosen once at start: the user's, with a character set the screen can be
// drawn in.
#pragma once

namespace terminal {

// The user's locale, except that numbers keep the decimal point and that a character set other
// than UTF-8 is replaced by UTF-8, without which no glyph above 127 can be drawn. Typed file
// names are written to the file system in the character set chosen here, so that a name reads
// on the disk as it read on the screen.
void chooseProgramLocale();

} // namespace terminal
