// Draws the console's screen image on a terminal described by terminfo, sending only what changed.
//
// The renderer keeps what the terminal shows (cells, attributes, cursor, scroll region) between
// frames and turns each new image into the fewest bytes it finds: changed cells only, the
// terminal's own scroll for a band of rows that moved up, erase for runs of blanks, and the
// cheapest cursor move. It only produces bytes; the session writes them.
//
// It never sends terminfo's rep (repeat the last character): many terminals that call
// themselves xterm, tmux 3.3 among them, repeat only ASCII characters, and a frame row of box
// characters would lose its cells there.
#pragma once

#include "terminal/terminfo.h"

#include "terminal/cp437.h"
#include "terminal/terminal.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace terminal {

// The terminal's drawing capabilities, read from its terminfo entry once that is loaded. Strings
// are terminfo's own, parameterised ones still to be filled in, without padding; "" is absent.
struct TerminalCapabilities {
    std::string cursorAddress;     // cup
    std::string scrollRegion;      // csr
    std::string scrollForward;     // ind
    std::string scrollForwardN;    // indn
    std::string carriageReturn;    // cr
    std::string cursorRightN;      // cuf
    std::string cursorLeftN;       // cub
    std::string cursorLeft;        // cub1
    std::string cursorDownN;       // cud
    std::string cursorUpN;         // cuu
    std::string columnAddress;     // hpa
    std::string rowAddress;        // vpa
    std::string clearScreen;       // clear
    std::string clearToEnd;        // el
    std::string eraseChars;        // ech
    std::string resetAttributes;   // sgr0
    std::string foreground;        // setaf
    std::string background;        // setab
    std::string bold;              // bold
    std::string blink;             // blink
    std::string reverse;           // rev
    std::string hideCursor;        // civis
    std::string showCursor;        // cnorm
    std::string cursorStyle;       // Ss
    std::string cursorStyleReset;  // Se
    std::string autoMarginsOff;    // rmam
    std::string autoMarginsOn;     // smam
    std::string insertChar;        // ich1
    std::string insertChars;       // ich
    std::string lineDrawingPairs;  // acsc: pairs of a line-drawing name and the terminal's byte
    std::string enterLineDrawing;  // smacs
    std::string exitLineDrawing;   // rmacs
    std::string enableLineDrawing; // enacs
    int colours = 0;               // colors
    bool autoMargins = false;      // am
    bool wrapDeferred = false;     // xenl: the cursor waits at the last column until the next glyph
    bool eraseWithBackground = false; // bce
};

// What the renderer uses of a terminal type's description.
TerminalCapabilities readTerminalCapabilities(const terminfo::Description& description);

// What the user's environment asks of the drawing, besides the terminal type.
struct DrawingMode {
    // The locale's character set is UTF-8, so glyphs go out in UTF-8. Otherwise, as tmux and
    // ncurses do, frames are drawn with the terminal's line-drawing set (acsc, smacs and rmacs;
    // ASCII look-alikes where it has none) and every other glyph outside ASCII as its nearest
    // ASCII character.
    bool utf8 = true;
    // False where NO_COLOR is set and not empty: the screen is drawn as on a monochrome terminal.
    bool colour = true;
};

// The drawing mode of the user's locale (LC_ALL, LC_CTYPE, LANG) and NO_COLOR.
DrawingMode readDrawingMode();

class ScreenRenderer {
public:
    explicit ScreenRenderer(TerminalCapabilities capabilities, DrawingMode mode = {});

    // The terminal's size as the session reports it, already bounded (at most 1000 x 1000). A
    // size below 80 x 25 makes render() draw the too-small notice instead of the screen. The next
    // render() repaints everything.
    void setTerminalSize(int rows, int columns);

    // Forget what the terminal shows (it was given back and taken again, or its state is
    // unknown): the next render() repaints everything from a known state.
    void invalidate();

    // Appends to out the bytes that make the terminal show image, centred in a larger terminal;
    // appends nothing when the terminal already shows it.
    void render(const ScreenImage& image, std::string& out);

    // Whether the terminal shows the too-small notice after the last render().
    bool showsNotice() const { return noticeShown_; }

    // Bytes that put the terminal's attributes, scroll region, auto margins, cursor visibility
    // and cursor shape back to the terminal's normal, for leaving the alternate screen and, taken
    // in advance, for the crash handler. The scroll region becomes the whole terminal, whatever
    // its size then, on terminals with the DEC region control; on others it is the whole
    // terminal of the last setTerminalSize.
    std::string resetSequence() const;

    // Bytes that put the cursor at the start of a fresh line below the terminal's last row,
    // scrolling once: where a terminal without an alternate screen is left when the program
    // stops or dies, so that what the shell writes next goes below the program's screen instead
    // of over its top row, where the region's reset homes the cursor. Follows resetSequence().
    std::string belowScreenSequence() const;

private:
    static constexpr int kCellCount = kScreenRows * kScreenColumns;

    // What the terminal's pen is: PC attribute semantics mapped to the terminal's colours.
    struct Pen {
        int foreground = -1; // terminal colour index; -1 the terminal's default
        int background = -1;
        bool bold = false;
        bool blink = false;
        bool reverse = false;
        friend bool operator==(const Pen&, const Pen&) = default;
    };
    enum class Shape { Unknown, Underline, Block };
    // A cursor position the renderer is sure of; row -1 is unknown. After a glyph in the
    // terminal's last column the cursor waits there for the wrap (wrapPending).
    struct Position {
        int row = -1;
        int column = -1;
        bool wrapPending = false;
    };
    // A glyph as the terminal is sent it: UTF-8, a byte of its line-drawing set, or ASCII.
    struct Glyph {
        std::array<char, 3> bytes{};
        std::uint8_t length = 0;
        bool lineDrawing = false;
    };
    enum class Charset { Unknown, Normal, LineDrawing };

    Pen penFor(std::uint8_t attribute) const;
    // Whether erasing gives a blank cell of this attribute exactly.
    bool erasable(std::uint8_t attribute) const;
    void setPen(std::uint8_t attribute, std::string& out);
    void resetPen(std::string& out);

    void repaintFromScratch(std::string& out);
    // The scroll region back to the whole terminal, where a scroll left it narrower.
    void resetRegion(std::string& out);
    // Whether the frame changes a row outside the scroll region a scroll left set: a region
    // lives only for the scrolls of its band, and any other drawing gets the whole terminal.
    bool drawsOutsideRegion(const ScreenImage& image) const;
    void drawNotice(std::string& out);
    // A band of rows scrolled up by count with the terminal's own scroll; the rows it brings in
    // are blank in fill's colours (-1: in colours that no cell wants).
    struct Scroll {
        int top = 0;
        int bottom = 0;
        int count = 0;
        int fill = -1;
    };
    using CostTable = std::array<std::array<int, kScreenRows>, kScreenRows>;
    using Distances = std::array<bool, kScreenRows>;
    void scrollMovedBand(const ScreenImage& image, std::string& out);
    // The cost of each row where it is, and the distances by which a changed row moved up.
    bool findMovedDistances(const ScreenImage& image, CostTable& cost, Distances& distances) const;
    void costShiftedRows(const ScreenImage& image, const Distances& distances,
                         CostTable& cost) const;
    int fillBelow(const ScreenImage& image, int bottom) const;
    // What a scroll of each count costs in bytes; the capabilities alone decide it.
    std::array<int, kScreenRows> scrollCosts() const;
    std::optional<Scroll> cheapestScroll(const ScreenImage& image, const CostTable& cost,
                                         const Distances& distances) const;
    void applyScroll(const ScreenImage& image, const Scroll& scroll, std::string& out);
    void sendScrollForward(int count, std::string& out);
    // What the terminal shows after the scroll.
    void shiftShownRows(const Scroll& scroll);
    // Whether terminal row b shows image row a.
    bool rowShows(const ScreenImage& image, int a, int b) const;
    // The same, for cells as the terminal holds them (a NUL cell is a blank there): a quick
    // answer that is false for a row the slower comparisons may still find shown.
    bool rowShowsExactly(const Cell* source, int b) const;
    // Draws source (80 cells) on a row of the screen, sending the cells it does not show yet.
    void drawRow(const Cell* source, int row, std::string& out);
    // A run of one cell from a column of a row, and how many of its cells need sending.
    struct Run {
        Cell cell{};
        int length = 1;
        int changed = 1;
    };
    // How a run is sent: glyph by glyph (the first only, the rest on later passes), or all of
    // it at once by clearing to the line's end or erasing.
    enum class Way { Glyph, ClearToEnd, Erase };
    struct RunPlan {
        Way way = Way::Glyph;
        std::string sequence; // the erase sequence
    };
    Run runFrom(const Cell* source, int row, int column) const;
    RunPlan chooseWay(const Run& run, int column) const;
    // The terminal's bottom-right cell, written with auto margins off where the terminal can.
    void drawLastCell(const Cell* source, int row, int column, std::string& out);
    // Sends a run as planned; the cells it drew.
    int sendRun(const Cell* source, int row, int column, const Run& run, const RunPlan& plan,
                std::string& out);
    void markShown(int index, int count, Cell cell);
    void placeCursor(const ScreenImage& image, std::string& out);

    // Moves the cursor to a cell of the screen (0-based) the cheapest way. With source (the
    // row's wanted cells), the unchanged cells of a short gap may be written again instead;
    // glyphFollows allows the wrap after the last column to be the move.
    void moveTo(int row, int column, const Cell* source, bool glyphFollows, std::string& out);
    // The shortest move between two terminal columns on the cursor's row; none when the
    // terminal has no way.
    std::optional<std::string> horizontalMove(int row, int from, int to, const Cell* source) const;
    void writeGlyph(std::uint8_t ch, std::string& out);
    // The glyph's bytes, after a switch of the terminal's character set where it needs one.
    void appendGlyph(std::uint8_t ch, std::string& out);
    void selectCharset(bool lineDrawing, std::string& out);
    // The character set after the attributes were reset: some terminals' reset leaves the
    // line-drawing set too.
    void attributesReset();
    // The cursor after cells glyphs were written.
    void advance(int cells);
    // Whether a line feed on this terminal row could scroll.
    bool atScrollBottom(int terminalRow) const;
    // Whether cursor up or down between these terminal rows goes all the way: both rows lie
    // above the scroll region, inside it, or below it.
    bool moveStaysInRegionZone(int fromRow, int toRow) const;

    bool known(int index) const { return known_[static_cast<std::size_t>(index)]; }
    const Cell& shown(int index) const { return shown_[static_cast<std::size_t>(index)]; }

    TerminalCapabilities caps_;
    std::array<Glyph, 256> glyphs_{};
    // Frames go out in the terminal's line-drawing set, which is switched on and off around them.
    bool lineDrawing_ = false;
    Charset charset_ = Charset::Unknown;
    // scrollCosts(), worked out once instead of at every frame that could scroll.
    std::array<int, kScreenRows> scrollCost_{};
    int rows_ = kScreenRows;
    int columns_ = kScreenColumns;
    int top_ = 0;
    int left_ = 0;
    enum class ColourMode { Sixteen, Eight, Monochrome } colourMode_ = ColourMode::Monochrome;

    // What the terminal shows of the 80 x 25 screen; a cell not known is drawn whatever it holds.
    std::array<Cell, kCellCount> shown_{};
    std::array<bool, kCellCount> known_{};
    bool repaint_ = true;
    bool noticeShown_ = false;
    bool penKnown_ = false;
    Pen pen_{};
    bool penIsAttribute_ = false; // pen_ is exactly penFor(penAttribute_)
    std::uint8_t penAttribute_ = 0;
    Position cursor_{};
    int regionTop_ = -1; // terminal rows, -1 when unknown
    int regionBottom_ = -1;
    int cursorVisible_ = -1; // -1 unknown, 0 hidden, 1 shown
    Shape shape_ = Shape::Unknown;
};

} // namespace terminal
