// A screen renderer whose output goes to a terminal emulator, and the check that the emulator
// shows exactly the image the renderer was given.
#pragma once

#include "e2e/vterm_screen.h"
#include "support/terminfo_entry.h"
#include "terminal/cp437.h"
#include "terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

namespace testing_support {

using terminal::Cell;
using terminal::ScreenImage;
using terminal::ScreenRenderer;
using terminal::TerminalCapabilities;

struct TerminalKind {
    const char* type;
    int colours;        // as the emulator should read them
    bool utf8 = true;   // the locale's character set is UTF-8
    bool colour = true; // false: NO_COLOR is set
};

inline void PrintTo(const TerminalKind& kind, std::ostream* out) {
    *out << kind.type << (kind.utf8 ? "" : " (no UTF-8)") << (kind.colour ? "" : " (NO_COLOR)");
}

// The code page 437 byte a terminal shows for a line-drawing character of its alternate set
// (the DEC special graphics), as the emulator reads it back.
inline std::uint8_t lineDrawingShown(char name) {
    constexpr std::array<std::pair<char, std::uint8_t>, 11> kShown{{{'j', 217},
                                                                    {'k', 191},
                                                                    {'l', 218},
                                                                    {'m', 192},
                                                                    {'n', 197},
                                                                    {'q', 196},
                                                                    {'t', 195},
                                                                    {'u', 180},
                                                                    {'v', 193},
                                                                    {'w', 194},
                                                                    {'x', 179}}};
    for (const auto& [line, byte] : kShown) {
        if (line == name) {
            return byte;
        }
    }
    return 0;
}

// A renderer and the emulated terminal its output goes to.
class Drawn {
public:
    explicit Drawn(const TerminalKind& kind, int rows = 25, int columns = 80)
        : Drawn(kind, capabilitiesOf(kind.type), rows, columns) {}
    Drawn(const TerminalKind& kind, TerminalCapabilities caps, int rows = 25, int columns = 80)
        : kind_(kind), canHideCursor_(!caps.hideCursor.empty()),
          lineDrawing_(!caps.enterLineDrawing.empty() && !caps.exitLineDrawing.empty()),
          renderer_(std::move(caps),
                    terminal::DrawingMode{.utf8 = kind.utf8, .colour = kind.colour}),
          screen_(rows, columns, kind.colours) {
        renderer_.setTerminalSize(rows, columns);
    }

    // The bytes of one frame, fed to the emulator.
    std::string frame(const ScreenImage& image) {
        std::string out;
        renderer_.render(image, out);
        screen_.feed(out);
        total_ += out.size();
        return out;
    }

    void resize(int rows, int columns) {
        screen_.resize(rows, columns);
        renderer_.setTerminalSize(rows, columns);
    }

    // Every cell of the image where the terminal shows the screen, and the cursor.
    ::testing::AssertionResult shows(const ScreenImage& image) const {
        const int top = (screen_.rows() - 25) / 2;
        const int left = (screen_.columns() - 80) / 2;
        for (int r = 1; r <= 25; ++r) {
            for (int c = 1; c <= 80; ++c) {
                const Cell want = image.at(r, c);
                const e2e::ScreenCell got = screen_.cell(top + r, left + c);
                const std::uint8_t ch = drawnAs(want.ch);
                bool same = got.ch == ch;
                if (kind_.colours == 0 || !kind_.colour) {
                    // Without colours, the light grey background shows as reverse and the
                    // bright foregrounds (dark grey is none) as bold.
                    same = same && got.reverse == (((want.attr >> 4) & 7) == 7) &&
                           got.bold == ((want.attr & 15) > 8);
                } else {
                    same = same && got.attribute() == want.attr;
                }
                if (!same) {
                    return ::testing::AssertionFailure()
                           << "cell " << r << "," << c << ": wanted byte " << int{ch} << " attr "
                           << int{want.attr} << ", the terminal shows byte " << int{got.ch}
                           << " attr " << got.attribute() << " (fg " << got.fg << " bg " << got.bg
                           << (got.reverse ? " reverse" : "") << (got.bold ? " bold" : "") << ")";
                }
            }
        }
        const auto cursor = screen_.cursor();
        const bool atCursor =
            cursor.row == top + image.cursor.row && cursor.column == left + image.cursor.column;
        if (!atCursor || (canHideCursor_ && cursor.visible != image.cursor.visible)) {
            return ::testing::AssertionFailure()
                   << "cursor at " << cursor.row << "," << cursor.column
                   << (cursor.visible ? " visible" : " hidden") << ", wanted "
                   << top + image.cursor.row << "," << left + image.cursor.column
                   << (image.cursor.visible ? " visible" : " hidden");
        }
        return ::testing::AssertionSuccess();
    }

    // The byte the terminal shows for a cell's byte: itself in UTF-8; otherwise a frame as the
    // single line of the terminal's line-drawing set and anything else as its nearest ASCII.
    std::uint8_t drawnAs(std::uint8_t ch) const {
        if (ch == 0) {
            return ' ';
        }
        if (kind_.utf8) {
            return ch;
        }
        if (const char line = terminal::cp437::lineDrawingOf(ch); line != '\0' && lineDrawing_) {
            return lineDrawingShown(line);
        }
        return static_cast<std::uint8_t>(terminal::cp437::nearestAscii(ch));
    }

    const e2e::VtermScreen& screen() const { return screen_; }
    e2e::VtermScreen& screen() { return screen_; }
    ScreenRenderer& renderer() { return renderer_; }
    std::size_t total() const { return total_; }

private:
    TerminalKind kind_;
    bool canHideCursor_;
    bool lineDrawing_;
    ScreenRenderer renderer_;
    e2e::VtermScreen screen_;
    std::size_t total_ = 0;
};

} // namespace testing_support
