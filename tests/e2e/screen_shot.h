// What a terminal shows at one moment, whichever emulator shows it: every cell in the program's
// terms, the cursor, and the modes a program can leave set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The modes the program sets while it holds the terminal and gives back when it lets it go.
// An emulator that cannot tell a mode leaves it empty; an empty mode matches any.
struct TerminalModes {
    bool alternateScreen = false;
    bool applicationCursorKeys = false;
    std::optional<bool> applicationKeypad{};
    // The scroll region's rows, 1-based.
    std::optional<int> regionTop{};
    std::optional<int> regionBottom{};
    std::optional<bool> autoWrap{};
};

struct ShotCell {
    std::uint8_t ch = ' '; // the code page 437 byte the glyph stands for
    int fg = 7;
    int bg = 0;
    bool blink = false;
    // As a person sees them: a blank (0, 32 or 255) shows only its background.
    friend bool operator==(const ShotCell& a, const ShotCell& b) {
        const auto blank = [](std::uint8_t ch) { return ch == 0 || ch == ' ' || ch == 255; };
        if (blank(a.ch) && blank(b.ch))
            return a.bg == b.bg;
        return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
    }
};

struct ScreenShot {
    int rows = 0;
    int columns = 0;
    std::vector<ShotCell> cells{}; // row by row
    int cursorRow = 1;             // 1-based
    int cursorColumn = 1;
    bool cursorVisible = true;
    TerminalModes modes{};

    const ShotCell& at(int row, int column) const {
        return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
    }
    // Code page 437 bytes of length cells from column.
    std::string text(int row, int column, int length) const;
    // Whether the text (UTF-8, read as the code page 437 bytes it stands for) stands at row and
    // column; row 0 is any row, column 0 any column.
    bool shows(int row, int column, std::string_view utf8) const;
};

// The differences that matter between what a terminal shows and what it should show: the first
// few cells that differ, the cursor, and the modes (the scroll region only with withRegion,
// which a program that holds the terminal may keep as it likes); empty when there are none.
std::string differences(const ScreenShot& shown, const ScreenShot& expected, bool withRegion);

// The rows as UTF-8 with their numbers, colours under each row, the cursor and the modes.
std::string dump(const ScreenShot& shot);

} // namespace e2e
