// The "Establishing Communication on" banner over a cleared screen.
#include "link/establish_screen.h"

#include <string>

#include "screen/box_chars.h"
#include "screen/console.h"

namespace devlink {

namespace {

constexpr std::string_view kBanner = "Establishing Communication on ";
constexpr int kBannerRow = 1;
constexpr int kBannerColumn = 23;
constexpr int kRuleRow = 2;

} // namespace

void drawEstablishingBanner(screen::Console& console, std::string_view portName) {
    console.setColours(15, 0);
    console.clearScreen();
    console.moveCursor(kBannerRow, kBannerColumn, false);
    console.writeText(kBanner);
    console.writeLine(portName);
    console.moveCursor(kRuleRow, 1);
    for (int column = 1; column <= 80; ++column)
        console.writeText(std::string(1, screen::box::kDoubleHorizontal));
    // The 80th glyph left the wrap pending; this one line end takes the cursor to row 3.
    console.writeLine("");
}

} // namespace devlink
