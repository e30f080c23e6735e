// The seam between the program's 80 x 25 console model and whatever presents it.
//
// Cells cross the seam as this file's own types, so the terminal layer needs nothing of the
// program. The terminal presenter (tty_terminal.h) is the real implementation; tests use a
// scripted one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/wait_request.h"

namespace terminal {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character cell: a code page 437 byte and a PC attribute (bits 0-3 fg, 4-6 bg, 7 blink).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Cursor as the PC shows it: 1-based position, visibility, and shape as first/last scan line.
struct CursorView {
    int row = 1;
    int column = 1;
    bool visible = true;
    int firstLine = 6;
    int lastLine = 7;
    friend bool operator==(const CursorView&, const CursorView&) = default;
};

struct ScreenImage {
    std::array<Cell, kScreenRows * kScreenColumns> cells{};
    CursorView cursor{};
    // Bumped by every change, so a presenter can tell at once whether anything is new.
    std::uint64_t version = 0;

    const Cell& at(int row, int column) const {
        return cells[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
    }
};

class Terminal {
public:
    virtual ~Terminal() = default;

    // A PC key code: "" when no key is waiting, one byte for an ordinary key, or 0 followed by
    // the scan code for an extended key. Never blocks.
    virtual std::string pollKey() = 0;

    // Shows the image (at once, unless the wake is due before the frame could be written),
    // then sleeps until a key is waiting, the request's descriptor is readable, its wake time
    // has come, or a signal arrived. It may also return early; callers re-check their condition and
    // wait again.
    virtual void wait(const ScreenImage& image, const platform::WaitRequest& request) = 0;

    // The console's short bell.
    virtual void bell() = 0;

    // A tone of frequencyHz for ticks clock ticks (1/18.2 s); 32767 is silence.
    virtual void tone(int frequencyHz, int ticks) = 0;

    // Monotonic time for timers and pacing.
    virtual std::int64_t monotonicUs() = 0;

    // Wall-clock seconds since local midnight, with a fractional part.
    virtual double secondsSinceMidnight() = 0;

    // The device whose descriptor the waits watched is closing: a later descriptor with the
    // same number is another device.
    virtual void forgetDevice() {}

    // The user quit and image is the program's last screen. A terminal whose alternate screen
    // gives the user's own screen back shows that instead; one without is left showing image.
    virtual void finish(const ScreenImage& image) { (void)image; }
};

} // namespace terminal
