// The console model's rules: writing, wrapping, scrolling, the window, and read-back.
#include "screen/console.h"

#include <algorithm>

#include "platform/platform_error.h"

namespace screen {

namespace {

constexpr int kRows = terminal::kScreenRows;
constexpr int kColumns = terminal::kScreenColumns;

[[noreturn]] void illegalCall() {
    throw platform::PlatformError(platform::code::kIllegalFunctionCall);
}

// Positions count from 1. The read-back methods call this before cellAt, which does no range check
// of its own.
void checkCell(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns)
        illegalCall();
}

} // namespace

// Row by row, with both coordinates counted from 1: on 80 columns, row 2, column 1 is index 80.
// Callers must pass a cell on the screen.
terminal::Cell& Console::cellAt(int row, int column) {
    return state_.image.cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

const terminal::Cell& Console::cellAt(int row, int column) const {
    return state_.image.cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

// Called after a batch of edits rather than per cell, so writeText raises the version once however
// many bytes it writes.
void Console::changed() {
    ++state_.image.version;
}

std::uint8_t Console::currentAttribute() const {
    return attribute(state_.foreground, state_.background);
}

// The blanks take the colours set now, not those the row had, so a scroll or a clear after
// setColours brings in the new background.
void Console::blankRow(int row) {
    const terminal::Cell blank{' ', currentAttribute()};
    for (int c = 1; c <= kColumns; ++c)
        cellAt(row, c) = blank;
}

// Copying from the top down reads each row before it is overwritten. Rows outside the window stay
// put, and a one-row window is simply blanked.
void Console::scrollWindowUp() {
    for (int r = state_.windowTop; r < state_.windowBottom; ++r)
        for (int c = 1; c <= kColumns; ++c)
            cellAt(r, c) = cellAt(r + 1, c);
    blankRow(state_.windowBottom);
}

// Clearing the pending wrap first makes this the one line break: a text that fills column 80 and
// then ends its line moves down one row, not two.
void Console::lineEnd() {
    auto& cursor = state_.image.cursor;
    state_.wrapPending = false;
    cursor.column = 1;
    if (cursor.row == state_.windowBottom || cursor.row > state_.windowBottom) {
        // Row 25 below the window also lands on the window's bottom row and scrolls it.
        cursor.row = state_.windowBottom;
        scrollWindowUp();
    } else if (cursor.row < state_.windowTop) {
        cursor.row = state_.windowTop;
    } else {
        ++cursor.row;
    }
}

// A glyph in the last column leaves the cursor there and only notes the wrap. The break comes with
// the next glyph, so filling the window's bottom row exactly does not scroll it.
void Console::putGlyph(std::uint8_t code) {
    if (state_.wrapPending)
        lineEnd();
    auto& cursor = state_.image.cursor;
    cellAt(cursor.row, cursor.column) = terminal::Cell{code, currentAttribute()};
    if (cursor.column == kColumns)
        state_.wrapPending = true;
    else
        ++cursor.column;
}

void Console::clearWindow() {
    for (int r = state_.windowTop; r <= state_.windowBottom; ++r)
        blankRow(r);
    state_.image.cursor.row = state_.windowTop;
    state_.image.cursor.column = 1;
    state_.wrapPending = false;
}

void Console::writeByte(std::uint8_t code) {
    auto& cursor = state_.image.cursor;
    switch (code) {
    case 7:
        beep();
        return;
    case 9:
        // At least one blank; stops at the next tab stop or once the row is full.
        do {
            // From column 1 this writes eight blanks and stops at column 9. From column 73 it
            // fills up to column 80, where the cursor stays; without the wrapPending test the
            // blanks would run on into the next row.
            putGlyph(' ');
        } while (!state_.wrapPending && (cursor.column - 1) % 8 != 0);
        return;
    case 10:
    case 13:
        // Line feed and carriage return each make a full line break, so the two together move down
        // twice.
        lineEnd();
        return;
    case 11:
        cursor.row = state_.windowTop;
        cursor.column = 1;
        state_.wrapPending = false;
        return;
    case 12:
        clearWindow();
        return;
    case 28:
        state_.wrapPending = false;
        // Past the last column the cursor goes to column 1 of the next row; in the window's bottom
        // right corner it stays, without a scroll.
        if (cursor.column < kColumns) {
            ++cursor.column;
        } else if (cursor.row < state_.windowBottom) {
            cursor.column = 1;
            ++cursor.row;
        }
        return;
    case 29:
        state_.wrapPending = false;
        // The mirror of code 28: from column 1 back to the end of the row above, stopping at the
        // window's top left corner.
        if (cursor.column > 1) {
            --cursor.column;
        } else if (cursor.row > state_.windowTop) {
            cursor.column = kColumns;
            --cursor.row;
        }
        return;
    case 30:
        state_.wrapPending = false;
        if (cursor.row > state_.windowTop)
            --cursor.row;
        return;
    case 31:
        state_.wrapPending = false;
        if (cursor.row < state_.windowBottom)
            ++cursor.row;
        return;
    default:
        putGlyph(code);
    }
}

// Keys, sound, clock and waits come through here and throw until attach has run; writing glyphs to
// the model needs no terminal.
terminal::Terminal& Console::terminal() const {
    if (state_.terminal == nullptr)
        throw platform::PlatformError(platform::code::kIllegalFunctionCall, "no terminal");
    return *state_.terminal;
}

void Console::attach(terminal::Terminal& t) {
    // The fresh record also clears the terminal pointer, so the pointer must be set after it. The
    // colour scheme is not part of the record and survives.
    state_ = ConsoleState{};
    messageBoxCells.reset();
    state_.terminal = &t;
    for (auto& cell : state_.image.cells)
        cell = terminal::Cell{' ', attribute(7, 0)};
    changed();
}

void Console::clearScreen() {
    clearWindow();
    changed();
}

void Console::setColours(int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
        illegalCall();
    // Attributes keep bit 7 clear: the program never asks for blink.
    state_.foreground = static_cast<std::uint8_t>(foreground & 0x0F);
    // Values above the masks are accepted and folded: background 9 is stored as 1, foreground 30
    // as 14. Cells already written keep their colours.
    state_.background = static_cast<std::uint8_t>(background & 0x07);
}

void Console::moveCursor(std::optional<int> row, std::optional<int> column,
                         std::optional<bool> visible, std::optional<CursorShape> shape) {
    auto& cursor = state_.image.cursor;
    // An omitted coordinate is the one the next glyph would use: with a wrap pending on row 5,
    // giving only column 10 moves to row 6.
    const int newRow = row.value_or(cursorRow());
    const int newColumn = column.value_or(cursorColumn());
    // The screen's last row can be reached even when it lies outside the text window.
    const bool rowAllowed =
        newRow == kRows || (newRow >= state_.windowTop && newRow <= state_.windowBottom);
    if (!rowAllowed || newColumn < 1 || newColumn > kColumns)
        illegalCall();
    if (shape &&
        (shape->firstLine < 0 || shape->lastLine > 7 || shape->firstLine > shape->lastLine))
        illegalCall();
    // All checks are done by now, so a refused call changes nothing. Changing only visibility or
    // shape keeps a pending wrap.
    if (row || column) {
        cursor.row = newRow;
        cursor.column = newColumn;
        state_.wrapPending = false;
    }
    if (visible)
        cursor.visible = *visible;
    if (shape) {
        cursor.firstLine = shape->firstLine;
        cursor.lastLine = shape->lastLine;
    }
    changed();
}

void Console::writeText(std::string_view text) {
    for (const char c : text)
        writeByte(static_cast<std::uint8_t>(c));
    changed();
}

void Console::writeLine(std::string_view text) {
    writeText(text);
    lineEnd();
    changed();
}

std::uint8_t Console::readCharAt(int row, int column) const {
    checkCell(row, column);
    return cellAt(row, column).ch;
}

std::uint8_t Console::readAttrAt(int row, int column) const {
    checkCell(row, column);
    return cellAt(row, column).attr;
}

void Console::setTextWindow(int top, int bottom) {
    if (top < 1 || bottom > kRows || top > bottom)
        illegalCall();
    state_.windowTop = top;
    state_.windowBottom = bottom;
    state_.image.cursor.row = top;
    state_.image.cursor.column = 1;
    state_.wrapPending = false;
    changed();
}

void Console::resetTextWindow() {
    // This takes in row 25, which the window set by attach leaves out.
    setTextWindow(1, kRows);
}

int Console::cursorRow() const {
    if (!state_.wrapPending)
        return state_.image.cursor.row;
    // The next character lands on the following row, or on the bottom row after a scroll.
    const int row = state_.image.cursor.row;
    // With the window on rows 1 to 24, a wrap pending on row 10 reports 11, and on row 24 or 25
    // reports 24, as lineEnd would place it.
    return row >= state_.windowBottom ? state_.windowBottom : row + 1;
}

int Console::cursorColumn() const {
    return state_.wrapPending ? 1 : state_.image.cursor.column;
}

std::string Console::pollKey() {
    if (!state_.typeahead.empty()) {
        std::string key = std::move(state_.typeahead.front());
        state_.typeahead.pop_front();
        return key;
    }
    return terminal().pollKey();
}

std::string Console::peekKey() {
    if (state_.typeahead.empty()) {
        std::string key = terminal().pollKey();
        if (key.empty())
            return key;
        // The terminal has given the key up, so it is kept here for repeated peeks and the next
        // pollKey.
        state_.typeahead.push_back(std::move(key));
    }
    return state_.typeahead.front();
}

// Keys the terminal holds join the look-ahead, behind those already there.
void Console::collectTypedKeys() {
    for (std::string key = terminal().pollKey(); !key.empty(); key = terminal().pollKey())
        state_.typeahead.push_back(std::move(key));
}

bool Console::takeKeysThroughEsc() {
    collectTypedKeys();
    auto& keys = state_.typeahead;
    // Only a key that is the single Esc byte matches. When there is none, the collected keys stay
    // queued in order.
    const auto esc = std::find(keys.begin(), keys.end(), "\x1b");
    if (esc == keys.end())
        return false;
    // Keys typed before the Esc go with it: from a, Esc, b only b remains.
    keys.erase(keys.begin(), esc + 1);
    return true;
}

void Console::discardTypedKeys() {
    collectTypedKeys();
    state_.typeahead.clear();
}

// A wait that ends without a key just polls again, so the result is never empty and waitKey can
// take its first byte. For an extended key that byte is 0.
std::string Console::nextKey() {
    for (;;) {
        std::string key = pollKey();
        if (!key.empty())
            return key;
        idle({});
    }
}

char Console::waitKey() {
    return nextKey()[0];
}

void Console::beep() {
    terminal().bell();
}

void Console::playTone(int frequencyHz, int ticks) {
    terminal().tone(frequencyHz, ticks);
}

double Console::secondsSinceMidnight() {
    return terminal().secondsSinceMidnight();
}

std::int64_t Console::monotonicUs() {
    return terminal().monotonicUs();
}

void Console::present() {
    // One frame interval is the longest the presenter may hold a change back.
    constexpr std::int64_t kFrameUs = 17'000;
    // The time is a point on the monotonic clock, now plus 17 ms, not a duration.
    terminal().wait(state_.image, {-1, terminal().monotonicUs() + kFrameUs});
}

void Console::finish() {
    terminal().finish(state_.image);
}

void Console::forgetDevice() noexcept {
    // Tests the pointer itself because terminal() throws without one, and an exception leaving a
    // noexcept function ends the program.
    if (state_.terminal != nullptr)
        state_.terminal->forgetDevice();
}

void Console::idle(const platform::WaitRequest& request) {
    // Keys typed meanwhile move to the look-ahead: a wait that leaves them for a later prompt
    // then sleeps, instead of waking at once for a key the presenter still holds.
    collectTypedKeys();
    terminal().wait(state_.image, request);
}

} // namespace screen
