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

#include "platform/key_source.h"
#include "screen/cell_region.h"
#include "screen/colour_scheme.h"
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

// The console's record: the cells, the window, the colours and the keys looked at.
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

// The console: its record and its operations, the key source of the full screen's device
// actions. One per program; a test makes as many as it likes.
class Console final : public platform::KeySource {
public:
    // Connects the model to its presenter and resets it to the start-up state; a message box
    // shown before is forgotten with the cells it covered.
    void attach(terminal::Terminal& terminal);

    void clearScreen();
    void setColours(int foreground, int background);
    void moveCursor(std::optional<int> row, std::optional<int> column,
                    std::optional<bool> visible = std::nullopt,
                    std::optional<CursorShape> shape = std::nullopt);
    void writeText(std::string_view text);
    void writeLine(std::string_view text);
    std::uint8_t readCharAt(int row, int column) const;
    std::uint8_t readAttrAt(int row, int column) const;
    void setTextWindow(int top, int bottom);
    void resetTextWindow();
    int cursorRow() const;
    int cursorColumn() const;

    // "" when no key is waiting, one byte for an ordinary key, 0 and the scan code for an
    // extended key. Never waits.
    std::string pollKey() override;

    // The key pollKey would return next, left in the keyboard buffer. Never waits.
    std::string peekKey();

    // Takes every key up to and including the first Esc in the keyboard buffer and returns true,
    // or takes nothing and returns false when the buffer holds no Esc. Never waits.
    bool takeKeysThroughEsc() override;

    // Throws away every key typed so far, so that only keys pressed from now on answer a
    // question.
    void discardTypedKeys();

    // Waits for a key and returns its first byte.
    char waitKey();

    // pollKey repeated until a key comes, sleeping in the meantime.
    std::string nextKey();

    void beep();
    void playTone(int frequencyHz, int ticks);
    double secondsSinceMidnight() override;

    // Monotonic time for timers, in microseconds.
    std::int64_t monotonicUs() override;

    // Shows what the screen holds now, so that a sound that follows is heard with it.
    void present();

    // The program ends with what the screen holds now; a terminal that cannot give the user's
    // own screen back is left showing it.
    void finish();

    // Presents the screen and sleeps until a key, the request's descriptor or time, or a signal.
    void idle(const platform::WaitRequest& request) override;

    // The device the waits watched is closing. Without a terminal, nothing to do.
    void forgetDevice() noexcept override;

    // The colours as an attribute byte.
    static std::uint8_t attribute(int foreground, int background) {
        return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
    }

    ConsoleState& state() { return state_; }
    const ConsoleState& state() const { return state_; }

    // The four colour pairs every screen draws with, chosen at start-up.
    ColourScheme scheme = kNormalScheme;

    // The cells under the message box shown last, from its showing to its removal.
    std::optional<SavedRegion> messageBoxCells;

private:
    terminal::Terminal& terminal() const;
    terminal::Cell& cellAt(int row, int column);
    const terminal::Cell& cellAt(int row, int column) const;
    void changed();
    std::uint8_t currentAttribute() const;
    void blankRow(int row);
    void scrollWindowUp();
    void lineEnd();
    void putGlyph(std::uint8_t code);
    void clearWindow();
    void writeByte(std::uint8_t code);
    void collectTypedKeys();

    ConsoleState state_;
};

} // namespace screen
