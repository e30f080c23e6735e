// A terminal emulator (libvterm) fed bytes directly, for checking what a renderer's output draws.
#pragma once

#include "e2e/vterm_session.h"

#include <memory>
#include <string_view>

struct VTermScreen;

namespace e2e {

// The cell of a libvterm screen in the program's terms (0-based position).
ScreenCell decodeCell(::VTermScreen* screen, int row, int column, int colours);

class VtermScreen {
public:
    // colours as in StartOptions: with fewer than 16, bold makes foregrounds 0-7 bright.
    VtermScreen(int rows, int columns, int colours);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);

    // 1-based; positions outside the screen throw std::out_of_range.
    ScreenCell cell(int row, int column) const;
    CursorState cursor() const;
    int rows() const;
    int columns() const;
    // Rows that scrolled off the top of the whole screen so far.
    int rowsScrolledOff() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace e2e
