// The renderer's invariant: after every frame, a terminal fed its output shows exactly the image.
//
// The images come from the program's own console operations in random order: text windows with
// line output that scrolls, boxes saved and restored, message boxes, status rows, cleared
// screens, cursor changes, repaints after the terminal was lost and resizes (the too-small
// notice among them). Each terminal type the program supports gets its own sequences, in each way
// of drawing: in UTF-8, in a locale that is not UTF-8 (frames in the terminal's line-drawing
// set, the other glyphs as ASCII) and with NO_COLOR set (drawn as without colours). A failure
// names the seed that makes it again (VOKITRA_TEST_SEED=N reruns just that seed).
#include "screen/backdrop.h"
#include "screen/box_chars.h"
#include "screen/cell_region.h"
#include "screen/console.h"
#include "screen/message_box.h"
#include "support/scripted_terminal.h"
#include "terminal/drawn_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::Drawn;
using testing_support::TerminalKind;

// Every terminfo entry the program supports, with the colours the emulator should read.
constexpr TerminalKind kSupported[] = {
    {"xterm-256color", 256},
    {"xterm", 8},
    {"tmux-256color", 256},
    {"screen-256color", 256},
    {"linux", 8},
    {"vt100", 0},
    {"vt220", 0},
};

// Each of them in each way of drawing.
std::vector<TerminalKind> everyWayOfDrawing() {
    std::vector<TerminalKind> kinds;
    for (const TerminalKind& kind : kSupported) {
        kinds.push_back(kind);
        kinds.push_back(TerminalKind{.type = kind.type, .colours = kind.colours, .utf8 = false});
        kinds.push_back(TerminalKind{.type = kind.type, .colours = kind.colours, .colour = false});
    }
    return kinds;
}

constexpr int kSequencesPerType = 8;
constexpr int kStepsPerSequence = 60;

class Sequence {
public:
    Sequence(const TerminalKind& kind, unsigned seed)
        : random_(seed), drawn_(kind),
          enterLineDrawing_(testing_support::capabilitiesOf(kind.type).enterLineDrawing) {
        console.attach(terminal_);
    }

    // Runs the steps; the first frame the terminal shows wrongly ends it with the failure.
    ::testing::AssertionResult run(int steps) {
        for (int step = 0; step < steps; ++step) {
            switch (pick(0, 9)) {
            case 0:
                backdrop();
                break;
            case 1:
            case 2:
            case 3:
                echo();
                break;
            case 4:
                box();
                break;
            case 5:
                messageBox();
                break;
            case 6:
                statusRow();
                break;
            case 7:
                cursor();
                break;
            case 8:
                lostTerminal();
                break;
            default:
                resize();
                break;
            }
            if (!failure_.empty()) {
                return ::testing::AssertionFailure() << failure_;
            }
        }
        frame("the end");
        if (!failure_.empty()) {
            return ::testing::AssertionFailure() << failure_;
        }
        return ::testing::AssertionSuccess();
    }

    int frames() const { return frames_; }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Renders the console's image; the first frame shown wrongly is kept as the failure.
    void frame(const char* after) {
        if (!failure_.empty()) {
            return;
        }
        ++frames_;
        const std::string bytes = drawn_.frame(console.state().image);
        if (drawn_.renderer().showsNotice()) {
            return;
        }
        const ::testing::AssertionResult shown = drawn_.shows(console.state().image);
        if (!shown) {
            failure_ = "frame " + std::to_string(frames_) + " (after " + after +
                       "): " + shown.message() + "\nits bytes: " + printable(bytes);
        }
    }

    static std::string printable(const std::string& bytes) {
        std::string out;
        for (const char ch : bytes.substr(0, 600)) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte == 27) {
                out += "\\e";
            } else if (byte < 32) {
                out += "^" + std::string(1, static_cast<char>(byte + 64));
            } else {
                out += ch;
            }
        }
        return bytes.size() > 600 ? out + "..." : out;
    }

    std::uint8_t anyAttribute() { return static_cast<std::uint8_t>(pick(0, 255)); }

    void backdrop() {
        screen::drawBackdrop(console);
        frame("the backdrop");
        statusRow();
    }

    void statusRow() {
        console.resetTextWindow();
        screen::drawStatusRow(console, pick(1, 3), "COM1: 9600,E,7,2",
                              pick(0, 1) == 0 ? "LF" : "CR");
        frame("a status row");
    }

    // Line output in a text window, byte by byte, with frames as they come when bytes arrive
    // one character time apart, or after bursts when they arrive at once.
    void echo() {
        const int top = pick(0, 2) == 0 ? pick(1, 24) : 4;
        const int bottom = top == 4 ? 18 : pick(top, 25);
        console.setTextWindow(top, bottom);
        console.setColours(pick(0, 15), pick(0, 7));
        console.moveCursor(pick(top, bottom), pick(1, 80), pick(0, 1) == 0);
        const int bytes = pick(1, 400);
        const int burst = pick(0, 1) == 0 ? 1 : pick(2, 60);
        for (int i = 1; i <= bytes; ++i) {
            const int kind = pick(0, 30);
            std::string text;
            if (kind == 0) {
                text = "\r";
            } else if (kind <= 3) {
                text = "\r\n";
            } else if (kind == 4) {
                text = "\n";
            } else if (kind == 5) {
                text = std::string(1, static_cast<char>(pick(0, 255)));
                if (text[0] == '\a') {
                    text = "*"; // the bell is a sound, not a cell
                }
            } else {
                text = std::string(1, static_cast<char>(pick('A', 'z')));
            }
            console.writeText(text);
            if (i % burst == 0) {
                frame("echoed bytes");
            }
        }
        frame("the echo");
        if (pick(0, 1) == 0) {
            console.resetTextWindow();
        }
    }

    // A framed window over whatever is shown, saved and later restored cell for cell.
    void box() {
        const int rows = pick(3, 12);
        const int columns = pick(3, 60);
        const int top = pick(1, 26 - rows);
        const int left = pick(1, 81 - columns);
        const screen::SavedRegion saved = screen::saveRegion(console, top, left, rows, columns);
        console.resetTextWindow();
        console.setColours(pick(0, 15), pick(0, 7));
        namespace box = screen::box;
        for (int r = 0; r < rows; ++r) {
            std::string line(static_cast<std::size_t>(columns), ' ');
            const bool edge = r == 0 || r == rows - 1;
            line.front() = edge ? (r == 0 ? box::kDoubleTopLeft : box::kDoubleBottomLeft)
                                : box::kDoubleVertical;
            line.back() = edge ? (r == 0 ? box::kDoubleTopRight : box::kDoubleBottomRight)
                               : box::kDoubleVertical;
            for (int c = 1; edge && c < columns - 1; ++c) {
                line[static_cast<std::size_t>(c)] = box::kDoubleHorizontal;
            }
            console.moveCursor(top + r, left, false);
            console.writeText(line);
        }
        frame("a box drawn");
        if (pick(0, 2) != 0) {
            echo();
        }
        console.resetTextWindow();
        screen::restoreRegion(console, saved);
        frame("a box restored");
    }

    void messageBox() {
        console.resetTextWindow();
        console.moveCursor(pick(1, 18), pick(1, 80));
        // Words of random lengths, so that the box takes one line or several.
        std::string text;
        for (int words = pick(1, 10); words > 0; --words) {
            text += ' ';
            text += std::string(static_cast<std::size_t>(pick(1, 10)),
                                static_cast<char>(pick('a', 'z')));
        }
        screen::MessageBox(console, screen::kMessageWidth, text);
        frame("a message box shown");
        screen::MessageBox(console, screen::kMessageWidth, "");
        frame("a message box removed");
    }

    void cursor() {
        const int row = pick(console.state().windowTop, console.state().windowBottom);
        console.moveCursor(row, pick(1, 80), pick(0, 1) == 0,
                           pick(0, 1) == 0 ? screen::kBlockCursor : screen::kUnderlineCursor);
        frame("a cursor change");
        if (pick(0, 1) == 0) {
            console.clearScreen();
            frame("a cleared screen");
        }
    }

    // Someone else drew on the terminal (a shell while the program was stopped): modes of
    // every kind left set, the line-drawing set among them, then the renderer told that it
    // knows nothing.
    void lostTerminal() {
        drawn_.screen().feed("\033[3;9r\033[1;5;7;31;46m\033[?25l\033[?7l\033[2J\033[5;5Hjunk\r\n");
        drawn_.screen().feed(enterLineDrawing_);
        drawn_.screen().feed("\033[?7h");
        drawn_.renderer().invalidate();
        frame("the terminal was lost");
    }

    void resize() {
        const int choice = pick(0, 3);
        int rows = 25;
        int columns = 80;
        if (choice == 1) {
            rows = pick(25, 60);
            columns = pick(80, 200);
        } else if (choice == 2) {
            rows = pick(10, 25);
            columns = pick(20, 80);
        }
        drawn_.resize(rows, columns);
        frame("a resize");
    }

    std::mt19937 random_;
    testing_support::ScriptedTerminal terminal_;
    screen::Console console;
    Drawn drawn_;
    std::string enterLineDrawing_;
    int frames_ = 0;
    std::string failure_;
};

std::optional<unsigned> seedFromEnvironment() {
    const char* text = std::getenv("VOKITRA_TEST_SEED");
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

class RendererInvariant : public ::testing::TestWithParam<TerminalKind> {};

TEST_P(RendererInvariant, ShouldShowEveryFrameOfTheProgramsOwnOperationsExactly) {
    const TerminalKind& kind = GetParam();
    const std::optional<unsigned> only = seedFromEnvironment();
    std::random_device device;
    int frames = 0;
    int sequences = 0;
    for (int s = 0; s < (only ? 1 : kSequencesPerType); ++s) {
        const unsigned seed = only ? *only : device();
        Sequence sequence(kind, seed);
        const ::testing::AssertionResult shown = sequence.run(kStepsPerSequence);
        frames += sequence.frames();
        ++sequences;
        ASSERT_TRUE(shown) << "TERM=" << kind.type << (kind.utf8 ? "" : " LC_ALL=C")
                           << (kind.colour ? "" : " NO_COLOR=1") << " VOKITRA_TEST_SEED=" << seed;
    }
    std::printf("%s%s%s: %d sequences, %d frames, every frame shown exactly\n", kind.type,
                kind.utf8 ? "" : " LC_ALL=C", kind.colour ? "" : " NO_COLOR=1", sequences, frames);
}

INSTANTIATE_TEST_SUITE_P(EverySupportedTerminal, RendererInvariant,
                         ::testing::ValuesIn(everyWayOfDrawing()),
                         [](const ::testing::TestParamInfo<TerminalKind>& instance) {
                             std::string name = instance.param.type;
                             name += instance.param.utf8 ? "" : "_ascii";
                             name += instance.param.colour ? "" : "_no_color";
                             for (char& ch : name) {
                                 if (ch == '-') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
