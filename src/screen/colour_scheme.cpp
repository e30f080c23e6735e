// The program-wide colour scheme and the shorthands that set its pairs.
#include "screen/colour_scheme.h"

#include "screen/console.h"

namespace screen {

ColourScheme colourScheme = kNormalScheme;

void useWindowColours() {
    Console::setColours(colourScheme.windowFg, colourScheme.windowBg);
}

void useHighlightColours() {
    Console::setColours(colourScheme.highlightFg, colourScheme.highlightBg);
}

void useBackdropColours() {
    Console::setColours(colourScheme.backdropFg, colourScheme.backdropBg);
}

} // namespace screen
