// Comparing and printing what a terminal shows, in the program's terms.
#include "e2e/screen_shot.h"

#include "e2e/screen_text.h"

namespace e2e {
namespace {

// Enough to see what went wrong without burying it.
constexpr int kCellsListed = 8;

// The code is printed beside the character because some characters look alike, such as 32 and 255,
// both blank in code page 437. A cell may read 'A' (65) fg 7 bg 0.
std::string describe(const ShotCell& c) {
    std::string out = "'";
    appendUtf8(out, codepointFromCp437(c.ch));
    out += "' (" + std::to_string(c.ch) + ") fg " + std::to_string(c.fg) + " bg " +
           std::to_string(c.bg) + (c.blink ? " blinking" : "");
    return out;
}

std::string describe(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "unknown";
}

// Without this overload an std::optional<bool> would convert to std::optional<int> and print as 1
// or 0.
std::string describe(const std::optional<bool>& value) {
    return value ? (*value ? "on" : "off") : "unknown";
}

// An empty value means the terminal could not tell, so it agrees with anything; only two known
// values can differ.
template <typename T> bool matches(const std::optional<T>& a, const std::optional<T>& b) {
    return !a || !b || *a == *b;
}

// Only the low four bits are shown, so 17 prints as 1 and colours 16 apart look the same in a
// dump. Negative values print as a question mark.
char hexDigit(int value) {
    return value < 0 ? '?' : "0123456789ABCDEF"[value & 15];
}

} // namespace

// Rows and columns count from 1, and the result holds code page 437 bytes, one per cell. It is cut
// at the right edge: on 80 columns, length 5 from column 78 gives three bytes. The row is not
// checked, so it must be on the screen.
std::string ScreenShot::text(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length && c <= columns; ++c)
        out.push_back(static_cast<char>(at(row, c).ch));
    return out;
}

// Row 0 stands for any row and column 0 for any place in a row. Each row is searched alone, so
// text that wraps onto the next one is not found.
bool ScreenShot::shows(int row, int column, std::string_view utf8) const {
    const std::string wanted = cp437(utf8);
    const int length = static_cast<int>(wanted.size());
    for (int r = row == 0 ? 1 : row; r <= (row == 0 ? rows : row) && r <= rows; ++r) {
        if (column != 0) {
            // The text must end on the screen: on 80 columns, three characters from column 78 end
            // at 80 and are compared, while four would end at 81 and cannot match.
            if (column + length - 1 <= columns && text(r, column, length) == wanted)
                return true;
        } else if (text(r, 1, columns).find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// An empty result means the screens agree, which is what waitForSame() waits for. Different sizes
// end the comparison at once, as the loops below use the same positions in both.
std::string differences(const ScreenShot& shown, const ScreenShot& expected, bool withRegion) {
    if (shown.rows != expected.rows || shown.columns != expected.columns)
        return "the terminal is " + std::to_string(shown.columns) + " x " +
               std::to_string(shown.rows) + ", not " + std::to_string(expected.columns) + " x " +
               std::to_string(expected.rows) + "\n";
    std::string out;
    int listed = 0;
    int differing = 0;
    for (int r = 1; r <= shown.rows; ++r) {
        for (int c = 1; c <= shown.columns; ++c) {
            if (shown.at(r, c) == expected.at(r, c))
                continue;
            ++differing;
            // The counter goes on past the limit, so only the first eight cells are described.
            // With ten differing cells the total follows them; with exactly eight there is no
            // total.
            if (listed++ < kCellsListed)
                out += "row " + std::to_string(r) + " column " + std::to_string(c) + ": " +
                       describe(shown.at(r, c)) + " instead of " + describe(expected.at(r, c)) +
                       "\n";
        }
    }
    if (differing > kCellsListed)
        out += "... " + std::to_string(differing) + " cells differ in all\n";
    if (shown.cursorRow != expected.cursorRow || shown.cursorColumn != expected.cursorColumn ||
        shown.cursorVisible != expected.cursorVisible)
        out += "cursor at " + std::to_string(shown.cursorRow) + "," +
               std::to_string(shown.cursorColumn) + (shown.cursorVisible ? " shown" : " hidden") +
               " instead of " + std::to_string(expected.cursorRow) + "," +
               std::to_string(expected.cursorColumn) +
               (expected.cursorVisible ? " shown" : " hidden") + "\n";
    const TerminalModes& a = shown.modes;
    const TerminalModes& b = expected.modes;
    if (a.alternateScreen != b.alternateScreen)
        out += std::string("alternate screen ") + (a.alternateScreen ? "on" : "off") +
               " instead of " + (b.alternateScreen ? "on" : "off") + "\n";
    if (a.applicationCursorKeys != b.applicationCursorKeys)
        out += std::string("application cursor keys ") + (a.applicationCursorKeys ? "on" : "off") +
               " instead of " + (b.applicationCursorKeys ? "on" : "off") + "\n";
    // From here on the modes are optional, so one that either terminal leaves unknown is no
    // difference, unlike the two plain flags above.
    if (!matches(a.applicationKeypad, b.applicationKeypad))
        out += "application keypad " + describe(a.applicationKeypad) + " instead of " +
               describe(b.applicationKeypad) + "\n";
    if (!matches(a.autoWrap, b.autoWrap))
        out += "auto wrap " + describe(a.autoWrap) + " instead of " + describe(b.autoWrap) + "\n";
    // One differing edge is enough, and both edges are then printed. Callers that cannot expect
    // equal regions pass false for withRegion.
    if (withRegion &&
        (!matches(a.regionTop, b.regionTop) || !matches(a.regionBottom, b.regionBottom)))
        out += "scroll region " + describe(a.regionTop) + "-" + describe(a.regionBottom) +
               " instead of " + describe(b.regionTop) + "-" + describe(b.regionBottom) + "\n";
    return out;
}

// Each screen row becomes three lines: its characters, then one hex digit per cell for the
// foreground and one for the background.
std::string dump(const ScreenShot& shot) {
    std::string out;
    for (int r = 1; r <= shot.rows; ++r) {
        std::string number = std::to_string(r);
        // Row 7 becomes two spaces and a 7, as wide as the fg and bg labels, so each colour digit
        // stands under its character. The min keeps the unsigned subtraction from wrapping when a
        // number has more than three digits.
        number.insert(0, 3 - std::min<std::size_t>(3, number.size()), ' ');
        std::string fg, bg;
        out += number + "|";
        for (int c = 1; c <= shot.columns; ++c) {
            appendUtf8(out, codepointFromCp437(shot.at(r, c).ch));
            fg.push_back(hexDigit(shot.at(r, c).fg));
            bg.push_back(hexDigit(shot.at(r, c).bg));
        }
        out += "|\n fg|" + fg + "|\n bg|" + bg + "|\n";
    }
    // Modes the terminal could not tell are printed as unknown here, which shows a reader of a
    // failure what was not compared.
    const TerminalModes& m = shot.modes;
    out += "cursor " + std::to_string(shot.cursorRow) + "," + std::to_string(shot.cursorColumn) +
           (shot.cursorVisible ? " shown" : " hidden") + "; alternate screen " +
           (m.alternateScreen ? "on" : "off") + ", application cursor keys " +
           (m.applicationCursorKeys ? "on" : "off") + ", keypad " + describe(m.applicationKeypad) +
           ", scroll region " + describe(m.regionTop) + "-" + describe(m.regionBottom) +
           ", auto wrap " + describe(m.autoWrap) + "\n";
    return out;
}

} // namespace e2e
