// The screen renderer's output drawn by a terminal emulator, compared cell for cell with the image.
#include "terminal/screen_renderer.h"

#include "screen/backdrop.h"
#include "screen/console.h"
#include "support/scripted_terminal.h"
#include "support/terminfo_entry.h"
#include "terminal/drawn_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using terminal::Cell;
using terminal::ScreenImage;
using terminal::ScreenRenderer;
using terminal::TerminalCapabilities;
using testing_support::capabilitiesOf;
using testing_support::Drawn;
using testing_support::TerminalKind;

constexpr TerminalKind kXterm{"xterm-256color", 256};
constexpr TerminalKind kLinux{"linux", 8};
constexpr TerminalKind kVt100{"vt100", 0};
constexpr TerminalKind kKinds[] = {kXterm, kLinux, kVt100};

// Writes into the image and not to the terminal. Rows and columns count from 1, so 25,79 is cell
// 24 * 80 + 78 = 1998. Text that reaches past column 80 is cut off and does not run on into the
// next row. image.version stays as it is, and the next frame still has to show the change.
void put(ScreenImage& image, int row, int column, std::string_view text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= 80; ++i) {
        auto& cell = image.cells[static_cast<std::size_t>((row - 1) * 80 + column - 1) + i];
        cell = Cell{.ch = static_cast<std::uint8_t>(text[i]), .attr = attr};
    }
}

// Every byte and every attribute somewhere on the screen.
ScreenImage everyCell() {
    ScreenImage image;
    // The characters repeat after 256 cells and the attribute changes after every 7. All 256
    // attributes need 256 * 7 = 1792 cells, which fit into the 2000 of the screen.
    for (std::size_t i = 0; i < image.cells.size(); ++i) {
        image.cells[i] = Cell{.ch = static_cast<std::uint8_t>(i % 256),
                              .attr = static_cast<std::uint8_t>((i / 7) % 256)};
    }
    image.cursor = {.row = 12, .column = 40, .visible = true, .firstLine = 6, .lastLine = 7};
    return image;
}

// Records as the upload echoes them, byte by byte, into the echo window.
void echoRecords(screen::Console& console, int first, int count,
                 const std::function<void()>& afterByte) {
    for (int i = first; i < first + count; ++i) {
        std::string record = "RECORD " + std::to_string(100000 + i) + " ITEM-" +
                             std::to_string(i % 97) + " QTY " + std::to_string(i % 13 + 1);
        record.resize(39, '.');
        record += '\n';
        for (const char ch : record) {
            console.writeText(std::string(1, ch));
            afterByte();
        }
    }
}

// The upload's screen as the program opens it: the backdrop, a title row, the echo window.
const ScreenImage& startUploadScreen(screen::Console& console,
                                     testing_support::ScriptedTerminal& terminal) {
    console.attach(terminal);
    screen::drawBackdrop(console);
    console.setColours(15, 0);
    console.moveCursor(1, 1);
    console.writeLine(std::string(79, ' '));
    console.moveCursor(1, 33, false);
    console.writeLine("Uploading Data");
    console.setColours(7, 0);
    console.setTextWindow(4, 18);
    return console.state().image;
}

TEST(ScreenRenderer, ShouldShowEveryGlyphAndAttributeOnEachKindOfTerminal) {
    for (const TerminalKind& kind : kKinds) {
        SCOPED_TRACE(kind.type);
        Drawn d(kind);
        ScreenImage image = everyCell();
        d.frame(image);
        EXPECT_TRUE(d.shows(image));
        // Changes of every kind at once: characters, colours, blink, a hidden cursor.
        for (std::size_t i = 0; i < image.cells.size(); i += 3) {
            // The sum wraps at 256: 0xF0 becomes 0x25. The characters of these cells stay, so the
            // renderer has to notice a change in the attribute alone.
            image.cells[i].attr = static_cast<std::uint8_t>(image.cells[i].attr + 0x35);
        }
        put(image, 7, 3, "changed text", 0x1E);
        // The cursor goes to the last cell of the screen, and shows() compares that position
        // although the cursor is hidden.
        image.cursor = {.row = 25, .column = 80, .visible = false};
        d.frame(image);
        // The emulator still holds the first frame, so a changed cell that the renderer skipped
        // would show its old content here.
        EXPECT_TRUE(d.shows(image));
    }
}

TEST(ScreenRenderer, ShouldSendNothingForAFrameTheTerminalShowsAlready) {
    Drawn d(kXterm);
    ScreenImage image = everyCell();
    d.frame(image);
    EXPECT_EQ(d.frame(image), "");
    // A new version number with the same cells must not cause output either.
    image.version += 5;
    EXPECT_EQ(d.frame(image), "");
}

TEST(ScreenRenderer, ShouldChangeTheColoursOfCellsWhoseCharactersStay) {
    // The vt100 is left out, as it has no colours to change.
    for (const TerminalKind& kind : {kXterm, kLinux}) {
        SCOPED_TRACE(kind.type);
        Drawn d(kind);
        ScreenImage image;
        put(image, 10, 20, "SAME TEXT", 0x07);
        // Blanks show nothing but their background, so a renderer that treated all spaces as equal
        // would be caught by the change to 0x17.
        put(image, 11, 1, "          ", 0x07);
        d.frame(image);
        put(image, 10, 20, "SAME TEXT", 0x4F); // bright white on red: bold on 8 colours
        put(image, 11, 1, "          ", 0x17); // blanks on blue
        d.frame(image);
        EXPECT_TRUE(d.shows(image));
        // And back: bold must go again on an 8-colour terminal.
        put(image, 10, 20, "SAME TEXT", 0x02);
        // Row 11 is the same as in the frame before and must not be sent again. Under 40 bytes
        // leaves room for nine characters, a cursor move and the change of colours, but not for a
        // repaint.
        const std::string bytes = d.frame(image);
        EXPECT_TRUE(d.shows(image));
        EXPECT_LT(bytes.size(), 40u) << "only the nine cells and a move";
    }
}

TEST(ScreenRenderer, ShouldDrawTheLastCellOfRow25WithoutScrollingTheTerminal) {
    // The emulator is the same in all three cases. What changes is what the renderer is told: that
    // writing the last column wraps at once, and then also that the automatic margins cannot be
    // switched off.
    TerminalCapabilities immediateWrap = capabilitiesOf("xterm-256color");
    immediateWrap.wrapDeferred = false;
    TerminalCapabilities noWayAround = immediateWrap;
    noWayAround.autoMarginsOff.clear();
    struct Case {
        const char* what;
        TerminalCapabilities caps;
        // False means that the last cell is expected to be left undrawn, because writing it could
        // scroll the terminal.
        bool drawn;
    };
    const Case cases[] = {
        {"wrap deferred", capabilitiesOf("xterm-256color"), true},
        {"wrap at once, margins switched off", immediateWrap, true},
        {"wrap at once and no way to stop it", noWayAround, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawn d(kXterm, c.caps);
        ScreenImage image = everyCell();
        // The ten digits end at column 79, so the last cell keeps its byte from everyCell() until
        // the Y of the next frame.
        put(image, 25, 70, "0123456789", 0x70);
        d.frame(image);
        put(image, 25, 79, "XY", 0x4E);
        d.frame(image);
        // This must hold in all the cases, even where the last cell has to be given up for it.
        EXPECT_EQ(d.screen().rowsScrolledOff(), 0);
        if (c.drawn) {
            EXPECT_TRUE(d.shows(image));
        } else {
            // shows() would fail on the missing Y, so the neighbour of the last cell is checked
            // instead.
            EXPECT_EQ(d.screen().cell(25, 79).ch, 'X');
            // Cell 1,1 holds byte 0 and shows as a blank. Had the terminal scrolled by one row,
            // the cell from row 2 would be here, which is number 80 and holds a 'P'.
            EXPECT_EQ(d.screen().cell(1, 1).ch, ' ') << "the top row stayed";
        }
    }
}

TEST(ScreenRenderer, ShouldScrollTheEchoWindowWithTheTerminalsOwnScroll) {
    for (const TerminalKind& kind : kKinds) {
        SCOPED_TRACE(kind.type);
        testing_support::ScriptedTerminal terminal;
        screen::Console console;
        const ScreenImage& image = startUploadScreen(console, terminal);
        Drawn d(kind);
        d.frame(image);
        const std::size_t start = d.total();
        int bytes = 0;
        bool same = true;
        // Frames after every few bytes, as the session coalesces them.
        echoRecords(console, 0, 60, [&] {
            if (++bytes % 7 == 0) {
                d.frame(image);
                same = same && d.shows(image);
            }
        });
        d.frame(image);
        EXPECT_TRUE(same && d.shows(image));
        const double perByte = static_cast<double>(d.total() - start) / bytes;
        EXPECT_LT(perByte, 1.2) << "the window is scrolled, not drawn again";
    }
}

} // namespace

namespace {

TEST(ScreenRenderer, ShouldWriteAboveTheWindowAfterScrollingIt) {
    testing_support::ScriptedTerminal terminal;
    screen::Console console;
    const ScreenImage& image = startUploadScreen(console, terminal);
    Drawn d(kXterm);
    d.frame(image);
    echoRecords(console, 0, 20, [] {});
    d.frame(image); // the window scrolled, and the region stays set
    console.setTextWindow(1, 25);
    console.setColours(14, 4);
    console.moveCursor(2, 5);
    console.writeText("above the window");
    console.moveCursor(25, 1);
    console.writeText("the status row, below it");
    d.frame(image);
    EXPECT_TRUE(d.shows(image));
    EXPECT_EQ(d.screen().rowsScrolledOff(), 0);
}

TEST(ScreenRenderer, ShouldRewriteRowsOnATerminalThatCannotScrollARegion) {
    TerminalCapabilities caps = capabilitiesOf("xterm-256color");
    caps.scrollRegion.clear();
    testing_support::ScriptedTerminal terminal;
    screen::Console console;
    const ScreenImage& image = startUploadScreen(console, terminal);
    Drawn d(kXterm, caps);
    d.frame(image);
    bool same = true;
    int bytes = 0;
    echoRecords(console, 0, 30, [&] {
        if (++bytes % 11 == 0) {
            d.frame(image);
            same = same && d.shows(image);
        }
    });
    d.frame(image);
    EXPECT_TRUE(same && d.shows(image));
    EXPECT_EQ(d.screen().rowsScrolledOff(), 0);
}

TEST(ScreenRenderer, ShouldCentreTheScreenAndRepaintItAfterAResize) {
    Drawn d(kXterm, 25, 80);
    ScreenImage image = everyCell();
    d.frame(image);
    d.resize(31, 101);
    const std::string repaint = d.frame(image);
    EXPECT_TRUE(d.shows(image));
    // The margins keep the terminal's own colours.
    for (const auto& [row, column] : {std::pair{1, 1}, {3, 10}, {31, 101}, {15, 100}, {20, 2}}) {
        // The screen takes rows 4 to 28 and columns 11 to 90. 3,10 lies just outside its top left
        // corner, and the other places are in the margins above, below, left and right.
        const e2e::ScreenCell margin = d.screen().cell(row, column);
        EXPECT_EQ(margin.ch, ' ') << row << "," << column;
        EXPECT_EQ(margin.bg, 0) << row << "," << column;
    }
    EXPECT_FALSE(d.renderer().showsNotice());
    // The image has 2000 cells, so a repaint that sends at least one byte for each exceeds this
    // once the moves and colours are added.
    EXPECT_GT(repaint.size(), 2000u) << "everything is drawn again";
}

TEST(ScreenRenderer, ShouldShowTheNoticeOnATooSmallTerminalUntilItIsLargeEnough) {
    Drawn d(kXterm);
    ScreenImage image = everyCell();
    d.frame(image);
    // One row too few is enough to bring up the notice.
    d.resize(24, 80);
    d.frame(image);
    EXPECT_TRUE(d.renderer().showsNotice());
    std::string row1;
    for (int c = 1; c <= 60; ++c) {
        row1.push_back(static_cast<char>(d.screen().cell(1, c).ch));
    }
    // The notice has 55 characters. The five blanks after it show that nothing of the old first
    // row is left behind it.
    EXPECT_EQ(row1, "Please enlarge the terminal to 80 x 25 (it is 80 x 24).     ");
    EXPECT_EQ(d.screen().cell(2, 1).ch, ' ') << "the screen is cleared";
    EXPECT_FALSE(d.screen().cursor().visible);
    // The change must not be lost. Nothing is sent while the notice is up, but the frame after the
    // terminal has grown has to show this Z.
    image.cells[0].ch = 'Z';
    EXPECT_EQ(d.frame(image), "") << "the notice stays while the terminal is small";
    d.resize(25, 80);
    d.frame(image);
    EXPECT_FALSE(d.renderer().showsNotice());
    EXPECT_TRUE(d.shows(image));
}

TEST(ScreenRenderer, ShouldRepaintFromAKnownStateAfterInvalidate) {
    Drawn d(kXterm);
    ScreenImage image = everyCell();
    d.frame(image);
    // Someone else drew on the terminal meanwhile.
    d.screen().feed("\033[5;10r\033[1;33;41m\033[2J\033[?25l\033[3;3Hjunk");
    // The image has not changed, so without this call the renderer would find nothing to send and
    // the junk would stay. The repaint must also cope with the scroll region, the colours and the
    // hidden cursor left by the bytes above.
    d.renderer().invalidate();
    d.frame(image);
    EXPECT_TRUE(d.shows(image));
}

TEST(ScreenRenderer, ShouldPutTheTerminalBackToItsNormalWithTheResetSequence) {
    testing_support::ScriptedTerminal terminal;
    screen::Console console;
    const ScreenImage& image = startUploadScreen(console, terminal);
    Drawn d(kXterm);
    d.frame(image);
    echoRecords(console, 0, 20, [] {});
    console.moveCursor(std::nullopt, std::nullopt, false, screen::kBlockCursor);
    // Taken before the terminal grew, as the session takes it once.
    const std::string reset = d.renderer().resetSequence();
    d.frame(image); // region set, cursor hidden and a block, colours set
    d.resize(30, 80);
    d.frame(image);
    d.screen().feed(reset);
    const auto cursor = d.screen().cursor();
    EXPECT_TRUE(cursor.visible);
    // A line feed on the last row scrolls the whole terminal again, in its own colours.
    d.screen().feed("\033[30;1H\nx");
    EXPECT_EQ(d.screen().rowsScrolledOff(), 1);
    const e2e::ScreenCell written = d.screen().cell(30, 1);
    EXPECT_EQ(written.ch, 'x');
    EXPECT_FALSE(written.bold || written.blink || written.reverse);
    EXPECT_EQ(d.screen().cell(2, 1).ch, image.at(1, 1).ch) << "the centred screen moved up";
}

// Without UTF-8 the frames go out in the terminal's line-drawing set. Here the terminals' reset of
// the attributes keeps the set, as some terminals' does: the renderer leaves the set itself
// before letters, and its reset sequence leaves it, so that what the shell writes next is letters
// again.
TEST(ScreenRenderer, ShouldLeaveTheLineDrawingSetBeforeLettersAndWithTheResetSequence) {
    for (TerminalKind kind : kKinds) {
        SCOPED_TRACE(kind.type);
        kind.utf8 = false;
        TerminalCapabilities caps = capabilitiesOf(kind.type);
        const std::size_t exit = caps.resetAttributes.find(caps.exitLineDrawing);
        ASSERT_NE(exit, std::string::npos);
        caps.resetAttributes.erase(exit, caps.exitLineDrawing.size());
        Drawn d(kind, caps);
        ScreenImage image;
        // A frame in bright yellow, then a letter in light grey: where bright is bold, the pen is
        // reset between the two.
        put(image, 24, 70, "\xC9\xCD\xBB", 0x1E);
        put(image, 25, 70, "q\xCD\xBC", 0x17);
        image.cursor = {.row = 25, .column = 73, .visible = false, .firstLine = 6, .lastLine = 7};
        d.frame(image);
        EXPECT_TRUE(d.shows(image));
        EXPECT_EQ(d.screen().cell(25, 72).codepoint, U'\u2518');
        d.screen().feed(d.renderer().resetSequence());
        d.screen().feed("\033[1;1Hq");
        EXPECT_EQ(d.screen().cell(1, 1).codepoint, U'q');
    }
}

// Frames of random changes of every kind the program makes, each compared in full.
TEST(ScreenRenderer, ShouldShowEveryFrameOfARandomSequenceExactly) {
    // Besides the real entries, one without colour erase, which the renderer must then do
    // without.
    TerminalCapabilities plainErase = capabilitiesOf(kXterm.type);
    plainErase.eraseWithBackground = false;
    struct Case {
        TerminalKind kind;
        TerminalCapabilities caps;
    };
    std::vector<Case> cases;
    for (const TerminalKind& kind : kKinds) {
        cases.push_back({kind, capabilitiesOf(kind.type)});
    }
    cases.push_back({{"xterm-256color without bce", 256}, plainErase});
    for (const auto& [kind, caps] : cases) {
        SCOPED_TRACE(kind.type);
        // The generator is made anew for each case, so all the terminals go through the same
        // changes and a failing frame can be compared between them.
        std::mt19937 random(20261222);
        const auto pick = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        Drawn d(kind, caps);
        ScreenImage image = everyCell();
        for (int frame = 0; frame < 250; ++frame) {
            // 3, 4 and 5 all lead to the last branch, so about half of the frames change a few
            // single cells.
            const int what = pick(0, 5);
            if (what == 0) { // a band scrolled up, blanks brought in
                const int top = pick(1, 24);
                const int bottom = pick(top + 1, 25);
                // At least one row of the band is kept, as by is never more than bottom - top.
                const int by = pick(1, bottom - top);
                const auto attr = static_cast<std::uint8_t>(pick(0, 255));
                // Going downwards, each row is read before it is overwritten. With top 4, bottom
                // 18 and by 3, rows 4 to 15 take over rows 7 to 18, and rows 16 to 18 become
                // blanks.
                for (int r = top; r <= bottom; ++r) {
                    for (int c = 1; c <= 80; ++c) {
                        auto& cell = image.cells[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
                        cell = r + by <= bottom ? image.at(r + by, c) : Cell{' ', attr};
                    }
                }
            } else if (what == 1) { // a run of one character, as a box's rule or blanks
                const auto ch = static_cast<std::uint8_t>(pick(0, 1) == 0 ? ' ' : pick(0, 255));
                const int row = pick(1, 25);
                const int from = pick(1, 80);
                // From column 80 the length can only be 1, and from column 1 up to 80, so the run
                // ends within its row.
                const std::string run(static_cast<std::size_t>(pick(1, 81 - from)),
                                      static_cast<char>(ch));
                put(image, row, from, run, static_cast<std::uint8_t>(pick(0, 255)));
            } else if (what == 2) { // colours changed, characters kept
                const int row = pick(1, 25);
                // The step is drawn again each time, which leaves gaps of changing width between
                // the cells that get a new attribute.
                for (int c = pick(1, 80); c <= 80; c += pick(1, 6)) {
                    image.cells[static_cast<std::size_t>((row - 1) * 80 + c - 1)].attr =
                        static_cast<std::uint8_t>(pick(0, 255));
                }
            } else { // a few cells anywhere
                for (int n = pick(1, 12); n > 0; --n) {
                    // The index covers all 2000 cells. One cell may be drawn twice, and then the
                    // later value stays.
                    image.cells[static_cast<std::size_t>(pick(0, 1999))] =
                        Cell{static_cast<std::uint8_t>(pick(0, 255)),
                             static_cast<std::uint8_t>(pick(0, 255))};
                }
            }
            image.cursor = {.row = pick(1, 25),
                            .column = pick(1, 80),
                            .visible = pick(0, 3) != 0,
                            .firstLine = pick(0, 1) == 0 ? 0 : 6,
                            .lastLine = 7};
            d.frame(image);
            // The same Drawn lives through all 250 frames, so a wrong idea of the terminal's state
            // that builds up over several frames is caught as well. The test stops at the first
            // bad frame, as those after it would start from a wrong screen.
            ASSERT_TRUE(d.shows(image)) << "frame " << frame;
        }
    }
}

} // namespace
