// The shorthands that set the pairs of the console's colour scheme.
#include "screen/colour_scheme.h"

#include "screen/console.h"

namespace screen {

void useWindowColours(Console& console) {
    console.setColours(console.scheme.windowFg, console.scheme.windowBg);
}

void useHighlightColours(Console& console) {
    console.setColours(console.scheme.highlightFg, console.scheme.highlightBg);
}

void useBackdropColours(Console& console) {
    console.setColours(console.scheme.backdropFg, console.scheme.backdropBg);
}

} // namespace screen
