// Drawing the backdrop and the status row; every row is written whole, without a line end.
#include "screen/backdrop.h"

#include "screen/colour_scheme.h"
#include "screen/console.h"

namespace screen {

namespace {

// Builds 80-character rows by cutting one repeating word-and-blank pattern at multiples of 80, and
// writes them to the console. drawBackdrop cycles the four cuts down the screen, and drawStatusRow
// can carry the same cycle on below it. Both switch back to the backdrop colours last, so text
// written next starts from those.
constexpr std::string_view kMakerWord = "Quorvantel";
constexpr int kRowWidth = 80;

constexpr std::string_view kParametersText =
    "COMMUNICATION PARAMETERS =                             RECORD TERMINATOR = ";
constexpr std::string_view kSetupKeysText =
    " <F10> to Return to Main Screen                           <F2> to Load Defaults";

} // namespace

std::string backdropRow(BackdropKind kind) {
    const std::size_t period = kMakerWord.size() + 1;
    std::string row;
    row.reserve(kRowWidth);
    // The period is 11, so kind B starts at 80 % 11 = 3 and opens with "rvantel", while D starts
    // at 240 % 11 = 9 with the final "l" and a blank.
    const std::size_t start = static_cast<std::size_t>(kind) * kRowWidth;
    for (std::size_t i = start; i < start + kRowWidth; ++i) {
        const std::size_t at = i % period;
        row.push_back(at < kMakerWord.size() ? kMakerWord[at] : ' ');
    }
    return row;
}

void drawBackdrop(Console& console) {
    console.resetTextWindow();
    console.clearScreen();
    useBackdropColours(console);
    for (int r = 1; r <= 23; ++r) {
        console.moveCursor(r, 1);
        console.writeText(backdropRow(static_cast<BackdropKind>((r - 1) % 4)));
    }
    console.moveCursor(24, 1);
}

void drawStatusRow(Console& console, int kind, std::string_view lineSpec,
                   std::string_view terminator) {
    console.moveCursor(25, 1);
    console.writeText(std::string(kRowWidth, ' '));
    console.setColours(console.scheme.statusFg, console.scheme.statusBg);
    switch (kind) {
    case 1:
        console.moveCursor(25, 1);
        console.writeText(kParametersText);
        // The label's equals sign stands in column 26 and RECORD begins in column 56, so a line
        // specification longer than 28 characters overwrites it.
        console.moveCursor(25, 28);
        console.writeText(lineSpec);
        console.moveCursor(25, 76);
        console.writeText(terminator);
        break;
    case 2:
        console.moveCursor(25, 1);
        console.writeText(kSetupKeysText);
        break;
    case 3:
        useBackdropColours(console);
        // Row 23 was drawn as kind (23 - 1) % 4 = 2, which is C, so D and A come next in the
        // cycle.
        console.moveCursor(24, 1);
        console.writeText(backdropRow(BackdropKind::D));
        console.moveCursor(25, 1);
        console.writeText(backdropRow(BackdropKind::A));
        break;
    default:
        break;
    }
    useBackdropColours(console);
}

} // namespace screen
