// A program under test running on a pseudo-terminal, read through a real terminal emulator.
//
// A case starts the program, presses keys and waits for rows of the screen to read as expected;
// every wait has a time-out, and a failed wait reports the whole screen.
#pragma once

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Generous, so that the sanitizer build passes too; a wait that succeeds ends at once.
inline constexpr std::chrono::milliseconds kDefaultTimeout{10000};

// Keys as a terminal sends them: Up is ESC [ A, or ESC O A once the program has switched the
// terminal to application cursor keys (as the program does with keypad mode), likewise Home and
// End; PgUp ESC [ 5 ~, F1 ESC O P, F10 ESC [ 2 1 ~, Enter 13, Backspace 127, Tab 9, Esc a lone 27.
enum class Key {
    Up,
    Down,
    Right,
    Left,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    Esc,
    Enter,
    Backspace,
    Tab,
};

struct StartOptions {
    std::string binary{};
    std::vector<std::string> args{};
    // Set in the child's environment, replacing inherited values.
    std::vector<std::pair<std::string, std::string>> env{};
    // Removed from the child's environment.
    std::vector<std::string> unsetEnv{};
    // Empty: the test's own working directory.
    std::string workingDirectory{};
    std::string term = "xterm-256color";
    // Colours the terminal offers; 0 takes it from the name in term (8 unless it says more).
    // With 8 colours a bold cell's foreground 0-7 reads as its bright colour 8-15.
    int colours = 0;
    int rows = 25;
    int columns = 80;
};

enum class CursorShape { Block, Underline, Bar };

struct CursorState {
    int row = 1; // 1-based
    int column = 1;
    bool visible = true;
    CursorShape shape = CursorShape::Block;
    bool blinking = true;
};

// One cell as a person sees it: the code page 437 byte the program meant, and PC colours. A
// colour the PC palette lacks (one of the 256-colour cube, or direct RGB) reads as -1; the
// terminal's default colours read as 7 on 0. Reverse video is applied.
struct ScreenCell {
    std::uint8_t ch = ' ';
    char32_t codepoint = U' ';
    int fg = 7;
    int bg = 0;
    bool bold = false;
    bool blink = false;
    bool underline = false;
    bool reverse = false;

    // The PC attribute byte (bits 0-3 fg, 4-6 bg, 7 blink), or -1 when a colour is not a PC one.
    int attribute() const;
};

// An expected piece of a row: text (UTF-8, compared as the code page 437 bytes it stands for) at
// column, or anywhere on the row when column is 0.
struct RowExpectation {
    int row;
    std::string_view text;
    int column = 0;
};

class VtermSession {
public:
    VtermSession();
    ~VtermSession();
    VtermSession(const VtermSession&) = delete;
    VtermSession& operator=(const VtermSession&) = delete;

    // Starts the program on a new pseudo-terminal. Throws std::runtime_error when it cannot;
    // a binary that cannot be executed shows as exit status 127.
    void start(const StartOptions& options);

    // Screen, 1-based; positions outside the screen throw std::out_of_range.
    ScreenCell cell(int row, int column) const;
    std::uint8_t charAt(int row, int column) const { return cell(row, column).ch; }
    int fgAt(int row, int column) const { return cell(row, column).fg; }
    int bgAt(int row, int column) const { return cell(row, column).bg; }
    // A whole row, or length cells from column, as code page 437 bytes.
    std::string rowText(int row) const;
    std::string text(int row, int column, int length) const;
    bool rowMatches(const RowExpectation& expected) const;
    CursorState cursor() const;
    int bellCount() const;
    bool altScreen() const;
    int rows() const;
    int columns() const;
    // Bumped by every change the emulator reports on the screen.
    std::uint64_t screenVersion() const;

    // Every byte the program wrote to the terminal so far.
    const std::string& output() const;

    // All rows as UTF-8 with row numbers, then the cursor, bells and the child's state; with
    // colours, each row's foreground and background as hex digits under it.
    std::string dump(bool withColours = false) const;

    // The child. exited() is true once it has been reaped and its output read to the end.
    int pid() const;
    bool exited() const;
    std::optional<int> exitStatus() const; // when it exited normally
    std::optional<int> exitSignal() const; // when a signal ended it
    void kill(int signal);

    // Resizes the pseudo-terminal (the kernel sends SIGWINCH) and the emulator.
    void resize(int rows, int columns);
    // Resizes only the pseudo-terminal, for sizes no emulator could hold; the emulator keeps its
    // own, and clips what is drawn beyond it.
    void resizeTerminalOnly(int rows, int columns);

    // The terminal's modes when the program started, and as they are now on its side of the
    // pseudo-terminal.
    const termios& initialModes() const;
    termios currentModes() const;
    // Sets the terminal's modes, as a shell does while the program is stopped.
    void setModes(const termios& modes);

    // Input: raw bytes, or named keys. Esc is followed by a pause longer than the program's
    // escape delay, and lasting until the program reacts (up to a limit), so that the next key
    // is not read as part of an escape sequence.
    void type(std::string_view bytes);
    void press(Key key, int times = 1);
    void press(std::initializer_list<Key> keys);
    // The bytes the terminal would send for the key in the modes the program has set, without
    // sending them: application cursor keys make Up ESC O A instead of ESC [ A.
    std::string keyReport(Key key);

    // Waits, reading the terminal, until the predicate holds; fails with the screen on time-out,
    // or at once when the program has gone and the screen can no longer change.
    ::testing::AssertionResult waitFor(const std::function<bool(const VtermSession&)>& predicate,
                                       std::chrono::milliseconds timeout = kDefaultTimeout,
                                       std::string_view what = "condition");
    ::testing::AssertionResult waitForText(int row, std::string_view text, int column = 0,
                                           std::chrono::milliseconds timeout = kDefaultTimeout);
    // All expectations hold at once.
    ::testing::AssertionResult waitForRows(std::span<const RowExpectation> expected,
                                           std::chrono::milliseconds timeout = kDefaultTimeout);
    ::testing::AssertionResult waitForRows(std::initializer_list<RowExpectation> expected,
                                           std::chrono::milliseconds timeout = kDefaultTimeout) {
        return waitForRows(std::span<const RowExpectation>(expected.begin(), expected.size()),
                           timeout);
    }
    ::testing::AssertionResult waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);

    // Reads whatever the program wrote, waiting at most maxWait for the first byte.
    void pump(std::chrono::milliseconds maxWait);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace e2e
