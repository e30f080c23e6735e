// The program's own 80 x 25 text console: cells, cursor, text window, keys, tones and clock.
//
// Every screen, key, sound and clock access of the program goes through these operations.
// The model holds the PC's rules (pending wrap, window scrolling, control characters); a
// terminal::Terminal presents it and delivers keys and time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/terminal.h"

namespace screen {

// First and last scan line of the cursor's cell (0 top, 7 bottom).
struct CursorShape {
    int firstLine;
    int lastLine;
};
inline constexpr CursorShape kUnderlineCursor{6, 7};
inline constexpr CursorShape kBlockCursor{0, 7};

// Code 32767 asks playTone for silence.
inline constexpr int kSilence = 32767;

// The program-wide console record.
struct ConsoleState {
    terminal::ScreenImage image;
    int windowTop = 1;
    int windowBottom = 24;
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    bool wrapPending = false;
    // Keys looked at but not yet taken; pollKey delivers them first, in order.
    std::deque<std::string> typeahead;
    terminal::Terminal* terminal = nullptr;
};
extern ConsoleState console;

namespace Console {

// Connects the model to its presenter and resets it to the start-up state.
void attach(terminal::Terminal& terminal);

void clearScreen();
void setColours(int foreground, int background);
void moveCursor(std::optional<int> row, std::optional<int> column,
                std::optional<bool> visible = std::nullopt,
                std::optional<CursorShape> shape = std::nullopt);
void writeText(std::string_view text);
void writeLine(std::string_view text);
std::uint8_t readCharAt(int row, int column);
std::uint8_t readAttrAt(int row, int column);
void setTextWindow(int top, int bottom);
void resetTextWindow();
int cursorRow();
int cursorColumn();

// "" when no key is waiting, one byte for an ordinary key, 0 and the scan code for an
// extended key. Never waits.
std::string pollKey();

// The key pollKey would return next, left in the keyboard buffer. Never waits.
std::string peekKey();

// Takes every key up to and including the first Esc in the keyboard buffer and returns true,
// or takes nothing and returns false when the buffer holds no Esc. Never waits.
bool takeKeysThroughEsc();

// Throws away every key typed so far, so that only keys pressed from now on answer a question.
void discardTypedKeys();

// Waits for a key and returns its first byte.
char waitKey();

// pollKey repeated until a key comes, sleeping in the meantime.
std::string nextKey();

void beep();
void playTone(int frequencyHz, int ticks);
double secondsSinceMidnight();

// Monotonic time for timers, in microseconds.
std::int64_t monotonicUs();

// Shows what the screen holds now, so that a sound that follows is heard with it.
void present();

// The program ends with what the screen holds now; a terminal that cannot give the user's own
// screen back is left showing it.
void finish();

// Presents the screen and sleeps until a key, the request's descriptor or time, or a signal.
void idle(const platform::WaitRequest& request);

// The device the waits watched is closing. Without a terminal, nothing to do.
void forgetDevice() noexcept;

// The colours as an attribute byte.
inline std::uint8_t attribute(int foreground, int background) {
    return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
}

} // namespace Console

} // namespace screen
