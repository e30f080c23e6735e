// A screen renderer whose output goes to a terminal emulator, and the check that the emulator
// shows exactly the image the renderer was given.
#pragma once

#include "e2e/vterm_screen.h"
#include "support/terminfo_entry.h"
#include "terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace testing_support {

using terminal::Cell;
using terminal::ScreenImage;
using terminal::ScreenRenderer;
using terminal::TerminalCapabilities;

struct TerminalKind {
    const char* type;
    int colours; // as the emulator should read them
};

inline void PrintTo(const TerminalKind& kind, std::ostream* out) {
    *out << kind.type;
}

// A renderer and the emulated terminal its output goes to.
class Drawn {
public:
    explicit Drawn(const TerminalKind& kind, int rows = 25, int columns = 80)
        : Drawn(kind, capabilitiesOf(kind.type), rows, columns) {}
    Drawn(const TerminalKind& kind, TerminalCapabilities caps, int rows = 25, int columns = 80)
        : kind_(kind), canHideCursor_(!caps.hideCursor.empty()), renderer_(std::move(caps)),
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
                const std::uint8_t ch = want.ch == 0 ? ' ' : want.ch;
                bool same = got.ch == ch;
                if (kind_.colours == 0) {
                    // A terminal without colours shows a background as reverse, bright as bold.
                    same = same && got.reverse == (((want.attr >> 4) & 7) != 0) &&
                           got.bold == ((want.attr & 8) != 0);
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

    const e2e::VtermScreen& screen() const { return screen_; }
    e2e::VtermScreen& screen() { return screen_; }
    ScreenRenderer& renderer() { return renderer_; }
    std::size_t total() const { return total_; }

private:
    TerminalKind kind_;
    bool canHideCursor_;
    ScreenRenderer renderer_;
    e2e::VtermScreen screen_;
    std::size_t total_ = 0;
};

} // namespace testing_support
