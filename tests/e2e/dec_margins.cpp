// Rewriting cursor up and down to stop at the scroll region's margins, ahead of libvterm.
#include "e2e/dec_margins.h"

#include <vterm.h>

#include <algorithm>
#include <string>

namespace e2e {
namespace {

// Filters terminal output on its way to libvterm: feed() cuts the bytes into text, two-byte
// escapes and CSI sequences, and control() learns the scroll region from CSI r and rewrites CSI A
// and B against it. Other bytes pass unchanged, and an incomplete sequence waits in held_ to be
// joined with the next call's bytes. Text ahead of a sequence must be written first, because
// control() asks libvterm where the cursor is.
constexpr char kEsc = '\033';

// A CSI's parameters as plain numbers: no private marker, no intermediates.
bool plainParameters(std::string_view parameters) {
    return parameters.find_first_not_of("0123456789;") == std::string_view::npos;
}

// The n-th parameter (0-based), or 0 when absent or empty.
int parameter(std::string_view parameters, int n) {
    for (int i = 0; i < n; ++i) {
        const std::size_t semicolon = parameters.find(';');
        if (semicolon == std::string_view::npos) {
            return 0;
        }
        parameters.remove_prefix(semicolon + 1);
    }
    int value = 0;
    for (const char ch : parameters) {
        if (ch == ';') {
            break;
        }
        // The cap keeps a long run of digits from overflowing: the largest intermediate value is
        // 100000 * 10 + 9.
        value = std::min(value * 10 + (ch - '0'), 100000);
    }
    return value;
}

void write(VTerm* vt, std::string_view bytes) {
    if (!bytes.empty()) {
        vterm_input_write(vt, bytes.data(), bytes.size());
    }
}

} // namespace

void DecMargins::reset() {
    top_ = 0;
    bottom_ = -1;
}

void DecMargins::resized(int rows) {
    if (bottom_ >= rows - 1) {
        bottom_ = -1;
    }
    // A region needs two rows at least: with top_ 4 and a new height of 5, 4 >= 4 gives back the
    // whole screen.
    if (top_ >= (bottom_ < 0 ? rows - 1 : bottom_)) {
        reset();
    }
}

void DecMargins::feed(VTerm* vt, std::string_view bytes) {
    std::string joined;
    if (!held_.empty()) {
        joined = held_ + std::string(bytes);
        held_.clear();
        // The view now points into joined, which therefore lives outside the loop.
        bytes = joined;
    }
    while (!bytes.empty()) {
        const std::size_t esc = bytes.find(kEsc);
        if (esc == std::string_view::npos) {
            write(vt, bytes);
            return;
        }
        write(vt, bytes.substr(0, esc));
        bytes.remove_prefix(esc);
        if (bytes.size() < 2) {
            held_ = std::string(bytes);
            return;
        }
        if (bytes[1] != '[') {
            if (bytes[1] == 'c') {
                reset(); // a full reset
            }
            write(vt, bytes.substr(0, 2));
            bytes.remove_prefix(2);
            continue;
        }
        std::size_t end = 2;
        // A byte from 0x40 to 0x7E ends a CSI; anything before it counts as parameters or
        // intermediates.
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) {
            ++end;
        }
        if (end == bytes.size()) {
            held_ = std::string(bytes);
            return;
        }
        control(vt, bytes.substr(0, end + 1));
        bytes.remove_prefix(end + 1);
    }
}

void DecMargins::control(VTerm* vt, std::string_view sequence) {
    const char final = sequence.back();
    // Leaves out ESC, the bracket and the final byte: the five bytes of CSI 12A give "12".
    const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
    if (!plainParameters(parameters)) {
        if (parameters == "!" && final == 'p') {
            reset(); // a soft reset
        }
        write(vt, sequence);
        return;
    }
    int rows = 0;
    int columns = 0;
    vterm_get_size(vt, &rows, &columns);
    const int bottom = bottom_ < 0 ? rows - 1 : bottom_;
    if (final == 'r') {
        const int top = std::max(parameter(parameters, 0), 1) - 1;
        const int last = parameter(parameters, 1) == 0 ? rows : parameter(parameters, 1);
        // On 24 rows, CSI 5;20r stores top_ 4 and bottom_ 19. A region under two rows or past the
        // screen leaves the stored one as it was.
        if (top < last - 1 && last <= rows) {
            top_ = top;
            bottom_ = last == rows ? -1 : last - 1;
        }
        write(vt, sequence);
        return;
    }
    if (final != 'A' && final != 'B') {
        write(vt, sequence);
        return;
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    const int count = std::max(parameter(parameters, 0), 1);
    int row = cursor.row;
    if (final == 'B') {
        // A margin stops only a cursor that starts on its inner side. With bottom 19 on 24 rows,
        // CSI 10B from row 15 stops at 19, but from row 21 at 23.
        row = std::min(cursor.row + count, cursor.row <= bottom ? bottom : rows - 1);
    } else {
        row = std::max(cursor.row - count, cursor.row >= top_ ? top_ : 0);
    }
    if (row == cursor.row) {
        // Nowhere to go; the move still ends a wrap that was pending.
        write(vt, "\033[" + std::to_string(cursor.col + 1) + "G");
        return;
    }
    const int distance = row > cursor.row ? row - cursor.row : cursor.row - row;
    write(vt, "\033[" + std::to_string(distance) + (row > cursor.row ? "B" : "A"));
}

} // namespace e2e
