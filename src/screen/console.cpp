// The console model's rules: writing, wrapping, scrolling, the window, and read-back.
#include "screen/console.h"

#include <algorithm>

#include "platform/platform_error.h"

namespace screen {

// Models a text screen in memory and passes it to the attached terminal. Text runs through
// writeByte one byte at a time: control codes move the cursor, clear or beep, and the rest become
// cells through putGlyph. Cursor, window, colours and pending wrap sit in this one shared record,
// so operations depend on what earlier ones left. The picture reaches the terminal only through
// present, idle and finish. Keys come the other way, into a look-ahead queue that pollKey empties
// before it asks the terminal. attach must come first, because terminal() throws while the pointer
// is null.
ConsoleState console;

namespace {

constexpr int kRows = terminal::kScreenRows;
constexpr int kColumns = terminal::kScreenColumns;

// Rows and columns count from 1 but the array from 0: with 80 columns, row 2, column 1 is index
// 80. There is no range check here, so readCharAt and readAttrAt call checkCell first.
terminal::Cell& cellAt(int row, int column) {
    return console.image.cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

void changed() {
    ++console.image.version;
}

[[noreturn]] void illegalCall() {
    throw platform::PlatformError(platform::code::kIllegalFunctionCall);
}

std::uint8_t currentAttribute() {
    return Console::attribute(console.foreground, console.background);
}

void blankRow(int row) {
    const terminal::Cell blank{' ', currentAttribute()};
    for (int c = 1; c <= kColumns; ++c)
        cellAt(row, c) = blank;
}

// Copies from the top down, so each row is read before it is overwritten. In a one-row window the
// loop does nothing and the row is just blanked.
void scrollWindowUp() {
    for (int r = console.windowTop; r < console.windowBottom; ++r)
        for (int c = 1; c <= kColumns; ++c)
            cellAt(r, c) = cellAt(r + 1, c);
    blankRow(console.windowBottom);
}

void lineEnd() {
    auto& cursor = console.image.cursor;
    // A pending wrap is used up here, so a line end right after a glyph in the last column moves
    // down one row, not two.
    console.wrapPending = false;
    cursor.column = 1;
    if (cursor.row == console.windowBottom || cursor.row > console.windowBottom) {
        // Row 25 below the window also lands on the window's bottom row and scrolls it.
        cursor.row = console.windowBottom;
        scrollWindowUp();
    } else if (cursor.row < console.windowTop) {
        cursor.row = console.windowTop;
    } else {
        ++cursor.row;
    }
}

// A glyph in the last column leaves the cursor on it and only notes the wrap; the line ends when
// another glyph comes. Filling the window's last cell therefore does not scroll by itself.
void putGlyph(std::uint8_t code) {
    if (console.wrapPending)
        lineEnd();
    auto& cursor = console.image.cursor;
    cellAt(cursor.row, cursor.column) = terminal::Cell{code, currentAttribute()};
    if (cursor.column == kColumns)
        console.wrapPending = true;
    else
        ++cursor.column;
}

void clearWindow() {
    for (int r = console.windowTop; r <= console.windowBottom; ++r)
        blankRow(r);
    console.image.cursor.row = console.windowTop;
    console.image.cursor.column = 1;
    console.wrapPending = false;
}

void writeByte(std::uint8_t code) {
    auto& cursor = console.image.cursor;
    switch (code) {
    case 7:
        Console::beep();
        return;
    case 9:
        // At least one blank; stops at the next tab stop or once the row is full.
        do {
            // From column 1 this writes blanks in columns 1 to 8 and stops with the cursor at 9,
            // since (9 - 1) % 8 is 0. From column 73 it fills up to 80, where the pending wrap
            // ends the loop.
            putGlyph(' ');
        } while (!console.wrapPending && (cursor.column - 1) % 8 != 0);
        return;
    case 10:
    case 13:
        // Both codes end the line in full, so a carriage return followed by a line feed ends two
        // lines.
        lineEnd();
        return;
    case 11:
        cursor.row = console.windowTop;
        cursor.column = 1;
        console.wrapPending = false;
        return;
    case 12:
        clearWindow();
        return;
    case 28:
        // The four cursor codes drop a pending wrap and never scroll. Right from the last column
        // goes on to the next row's first, unless the cursor is already on the window's bottom
        // row.
        console.wrapPending = false;
        if (cursor.column < kColumns) {
            ++cursor.column;
        } else if (cursor.row < console.windowBottom) {
            cursor.column = 1;
            ++cursor.row;
        }
        return;
    case 29:
        console.wrapPending = false;
        if (cursor.column > 1) {
            --cursor.column;
        } else if (cursor.row > console.windowTop) {
            cursor.column = kColumns;
            --cursor.row;
        }
        return;
    case 30:
        console.wrapPending = false;
        if (cursor.row > console.windowTop)
            --cursor.row;
        return;
    case 31:
        console.wrapPending = false;
        if (cursor.row < console.windowBottom)
            ++cursor.row;
        return;
    default:
        putGlyph(code);
    }
}

void checkCell(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns)
        illegalCall();
}

terminal::Terminal& terminal() {
    if (console.terminal == nullptr)
        throw platform::PlatformError(platform::code::kIllegalFunctionCall, "no terminal");
    return *console.terminal;
}

} // namespace

namespace Console {

void attach(terminal::Terminal& t) {
    console = ConsoleState{};
    console.terminal = &t;
    for (auto& cell : console.image.cells)
        cell = terminal::Cell{' ', attribute(7, 0)};
    changed();
}

void clearScreen() {
    clearWindow();
    changed();
}

void setColours(int foreground, int background) {
    // Higher values are accepted and folded by the masks below: foreground 30 becomes 14,
    // background 9 becomes 1. Cells already written keep their colours.
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
        illegalCall();
    // Attributes keep bit 7 clear: the program never asks for blink.
    console.foreground = static_cast<std::uint8_t>(foreground & 0x0F);
    console.background = static_cast<std::uint8_t>(background & 0x07);
}

void moveCursor(std::optional<int> row, std::optional<int> column, std::optional<bool> visible,
                std::optional<CursorShape> shape) {
    auto& cursor = console.image.cursor;
    // cursorRow() counts a pending wrap: when row 5 of a longer window has just been filled and
    // only a column is given, the cursor goes to that column of row 6.
    const int newRow = row.value_or(cursorRow());
    const int newColumn = column.value_or(cursorColumn());
    // The screen's last row stays reachable even when the window ends above it. All checks come
    // before the first assignment, so a refused call changes nothing.
    const bool rowAllowed =
        newRow == kRows || (newRow >= console.windowTop && newRow <= console.windowBottom);
    if (!rowAllowed || newColumn < 1 || newColumn > kColumns)
        illegalCall();
    if (shape &&
        (shape->firstLine < 0 || shape->lastLine > 7 || shape->firstLine > shape->lastLine))
        illegalCall();
    if (row || column) {
        cursor.row = newRow;
        cursor.column = newColumn;
        console.wrapPending = false;
    }
    if (visible)
        cursor.visible = *visible;
    if (shape) {
        cursor.firstLine = shape->firstLine;
        cursor.lastLine = shape->lastLine;
    }
    changed();
}

void writeText(std::string_view text) {
    for (const char c : text)
        writeByte(static_cast<std::uint8_t>(c));
    changed();
}

void writeLine(std::string_view text) {
    writeText(text);
    lineEnd();
    changed();
}

std::uint8_t readCharAt(int row, int column) {
    checkCell(row, column);
    return cellAt(row, column).ch;
}

std::uint8_t readAttrAt(int row, int column) {
    checkCell(row, column);
    return cellAt(row, column).attr;
}

void setTextWindow(int top, int bottom) {
    if (top < 1 || bottom > kRows || top > bottom)
        illegalCall();
    console.windowTop = top;
    console.windowBottom = bottom;
    console.image.cursor.row = top;
    console.image.cursor.column = 1;
    console.wrapPending = false;
    changed();
}

void resetTextWindow() {
    setTextWindow(1, kRows);
}

int cursorRow() {
    if (!console.wrapPending)
        return console.image.cursor.row;
    // The next character lands on the following row, or on the bottom row after a scroll.
    const int row = console.image.cursor.row;
    return row >= console.windowBottom ? console.windowBottom : row + 1;
}

int cursorColumn() {
    return console.wrapPending ? 1 : console.image.cursor.column;
}

std::string pollKey() {
    if (!console.typeahead.empty()) {
        std::string key = std::move(console.typeahead.front());
        console.typeahead.pop_front();
        return key;
    }
    return terminal().pollKey();
}

std::string peekKey() {
    if (console.typeahead.empty()) {
        std::string key = terminal().pollKey();
        if (key.empty())
            return key;
        console.typeahead.push_back(std::move(key));
    }
    return console.typeahead.front();
}

namespace {

// Keys the terminal holds join the look-ahead, behind those already there.
void collectTypedKeys() {
    for (std::string key = terminal().pollKey(); !key.empty(); key = terminal().pollKey())
        console.typeahead.push_back(std::move(key));
}

} // namespace

bool takeKeysThroughEsc() {
    collectTypedKeys();
    auto& keys = console.typeahead;
    const auto esc = std::find(keys.begin(), keys.end(), "\x1b");
    if (esc == keys.end())
        return false;
    // The erased range stops before its second iterator, so esc + 1 takes the Esc too: a, b, Esc,
    // c leaves only c.
    keys.erase(keys.begin(), esc + 1);
    return true;
}

void discardTypedKeys() {
    collectTypedKeys();
    console.typeahead.clear();
}

std::string nextKey() {
    for (;;) {
        std::string key = pollKey();
        if (!key.empty())
            return key;
        idle({});
    }
}

// An extended key comes back as its 0 byte alone and the scan code is lost; nextKey returns both.
char waitKey() {
    return nextKey()[0];
}

void beep() {
    terminal().bell();
}

void playTone(int frequencyHz, int ticks) {
    terminal().tone(frequencyHz, ticks);
}

double secondsSinceMidnight() {
    return terminal().secondsSinceMidnight();
}

std::int64_t monotonicUs() {
    return terminal().monotonicUs();
}

void present() {
    // One frame interval is the longest the presenter may hold a change back.
    constexpr std::int64_t kFrameUs = 17'000;
    terminal().wait(console.image, {-1, terminal().monotonicUs() + kFrameUs});
}

void finish() {
    terminal().finish(console.image);
}

// Tests the pointer itself instead of calling terminal(), because an exception leaving a noexcept
// function ends the program.
void forgetDevice() noexcept {
    if (console.terminal != nullptr)
        console.terminal->forgetDevice();
}

void idle(const platform::WaitRequest& request) {
    // Keys typed meanwhile move to the look-ahead: a wait that leaves them for a later prompt
    // then sleeps, instead of waking at once for a key the presenter still holds.
    collectTypedKeys();
    terminal().wait(console.image, request);
}

} // namespace Console

} // namespace screen
