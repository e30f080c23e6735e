// Drawing the backdrop and the status row; every row is written whole, without a line end.
#include "screen/backdrop.h"

#include "screen/colour_scheme.h"
#include "screen/console.h"

namespace screen {

namespace {

constexpr std::string_view kMakerWord = "Quorvantel";
constexpr int kRowWidth = 80;

// The gaps in this text are where drawStatusRow writes the values, at fixed columns. The first
// equals sign is in column 26, so the line specification at 28 follows one blank; a change of
// wording must move those columns too.
constexpr std::string_view kParametersText =
    "COMMUNICATION PARAMETERS =                             RECORD TERMINATOR = ";
constexpr std::string_view kSetupKeysText =
    " <F10> to Return to Main Screen                           <F2> to Load Defaults";

} // namespace

// Each kind is an 80-character slice of one endless text with a period of 11, the ten-letter word
// and its blank. Kind B starts at 80, and 80 % 11 = 3, so it opens with "rvantel" and carries on
// where A stopped.
std::string backdropRow(BackdropKind kind) {
    const std::size_t period = kMakerWord.size() + 1;
    std::string row;
    row.reserve(kRowWidth);
    const std::size_t start = static_cast<std::size_t>(kind) * kRowWidth;
    for (std::size_t i = start; i < start + kRowWidth; ++i) {
        const std::size_t at = i % period;
        row.push_back(at < kMakerWord.size() ? kMakerWord[at] : ' ');
    }
    return row;
}

void drawBackdrop() {
    Console::resetTextWindow();
    Console::clearScreen();
    useBackdropColours();
    for (int r = 1; r <= 23; ++r) {
        Console::moveCursor(r, 1);
        // Rows 1 to 4 take A to D and row 5 is A again. Row 23 is C, which is why the status row's
        // backdrop case puts D on 24 and A on 25.
        Console::writeText(backdropRow(static_cast<BackdropKind>((r - 1) % 4)));
    }
    Console::moveCursor(24, 1);
}

void drawStatusRow(int kind, std::string_view lineSpec, std::string_view terminator) {
    Console::moveCursor(25, 1);
    // Blanks all 80 columns first, so nothing of a longer earlier text remains.
    Console::writeText(std::string(kRowWidth, ' '));
    Console::setColours(colourScheme.statusFg, colourScheme.statusBg);
    switch (kind) {
    case 1:
        Console::moveCursor(25, 1);
        Console::writeText(kParametersText);
        Console::moveCursor(25, 28);
        Console::writeText(lineSpec);
        Console::moveCursor(25, 76);
        Console::writeText(terminator);
        break;
    case 2:
        Console::moveCursor(25, 1);
        Console::writeText(kSetupKeysText);
        break;
    case 3:
        useBackdropColours();
        Console::moveCursor(24, 1);
        Console::writeText(backdropRow(BackdropKind::D));
        Console::moveCursor(25, 1);
        Console::writeText(backdropRow(BackdropKind::A));
        break;
    default:
        break;
    }
    useBackdropColours();
}

} // namespace screen
