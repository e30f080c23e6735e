// The four colour pairs every screen draws with, chosen once at start-up.
#pragma once

namespace screen {

struct ColourScheme {
    int backdropFg, backdropBg;
    int windowFg, windowBg;
    int highlightFg, highlightBg;
    int statusFg, statusBg;
};

inline constexpr ColourScheme kNormalScheme{
    .backdropFg = 8,
    .backdropBg = 0, // dark grey on black
    .windowFg = 14,
    .windowBg = 1, // yellow on blue
    .highlightFg = 1,
    .highlightBg = 7, // blue on light grey
    .statusFg = 15,
    .statusBg = 0, // bright white on black
};

inline constexpr ColourScheme kAlternativeScheme{
    .backdropFg = 7,
    .backdropBg = 0, // light grey on black
    .windowFg = 0,
    .windowBg = 7, // black on light grey
    .highlightFg = 15,
    .highlightBg = 0, // bright white on black
    .statusFg = 15,
    .statusBg = 0, // bright white on black
};

class Console;

// The pairs of the console's own scheme.
void useWindowColours(Console& console);
void useHighlightColours(Console& console);
void useBackdropColours(Console& console);

} // namespace screen
