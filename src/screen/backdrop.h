// The patterned backdrop of rows 1-23 and the status row 25.
#pragma once

#include <string>
#include <string_view>

namespace screen {

class Console;

// The maker's word repeated with one blank, cut into 80-character rows of kinds A to D.
enum class BackdropKind { A = 0, B = 1, C = 2, D = 3 };
std::string backdropRow(BackdropKind kind);

// Resets the window, clears the screen and fills rows 1-23; leaves the backdrop colours set.
void drawBackdrop(Console& console);

enum class StatusKind {
    Parameters = 1, // the line specification and record terminator in force
    SetupKeys = 2,  // the setup screen's key hints
    Backdrop = 3,   // the backdrop pattern continued over rows 24 and 25
};

// Row 25 (and row 24 for the backdrop kind); any other kind only blanks row 25. The line
// settings text and the terminator are passed in: the status row does not read the settings.
void drawStatusRow(Console& console, int kind, std::string_view lineSpec = {},
                   std::string_view terminator = {});

} // namespace screen
