// The output file name dialog: the name an upload writes into.
#pragma once

#include <string>
#include <string_view>

namespace screen {
class Console;
}

namespace upload {

// What the dialog keeps from one showing to the next.
struct FileNameDialogState {
    // The accepted name (typed name, trimmed, plus ".DAT"), or empty when none was given. It
    // holds code page 437 bytes, as typed and shown.
    std::string outputFileName;
    // The line editor's insert mode; off at start.
    bool insertMode = false;
};

// A file name as the file system names it: its glyphs in the locale's encoding. Throws
// platform::PlatformError 64 when a glyph has no character there.
std::string outputFilePath(std::string_view outputFileName);

// Asks for a name until one is usable or none is given, and sets outputFileName. The file is
// created empty when absent; a non-empty one is replaced only when the user says so. A file
// that cannot be opened throws platform::PlatformError after the box is gone.
void askOutputFileName(screen::Console& console, FileNameDialogState& state);

// Draws the name box, edits the field at (row, column) and restores the screen; returns the
// text held when editing ended, untrimmed, 0 to 8 characters. The cursor is left on the row of
// the box's bottom border, shown.
std::string editFileName(screen::Console& console, bool& insertMode, int row, int column);

inline constexpr std::size_t kMaxNameLength = 8;

// The line editor's state between keys.
struct LineEdit {
    std::string text;
    std::size_t cursor = 0; // characters before the cursor, 0 to text.size()
};

enum class EditEffect {
    Changed,        // the field is redrawn
    Beep,           // a key without a meaning here; the field is redrawn unchanged
    InsertSwitched, // insertMode flipped; the cursor takes the mode's shape
    Finished,       // Enter, Tab or Esc: the text stands as it is
};

// One key of the line editor, as pollKey delivered it.
EditEffect applyEditKey(LineEdit& edit, bool& insert, std::string_view key);

} // namespace upload
