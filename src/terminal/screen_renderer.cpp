// The screen renderer: diffing the image against what the terminal shows, and choosing bytes.
#include "terminal/screen_renderer.h"

#include "terminal/cp437.h"
#include "terminal/terminfo.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

namespace terminal {
namespace {

using terminfo::withParameters;

constexpr int kRows = kScreenRows;
constexpr int kColumns = kScreenColumns;
// A run of blanks is sent as an erase only from this many changed cells on; below it the plain
// glyphs are as short and the diff stays simple.
constexpr int kShortestRun = 5;
// Writing the unchanged cells of a gap again instead of moving over it, for gaps this short.
constexpr int kLongestRewrittenGap = 8;

// PC colours number blue 1 and red 4; the terminal's colour numbers have them the other way
// round.
constexpr int terminalColour(int pc) {
    return (pc & 0b1010) | ((pc & 1) << 2) | ((pc & 4) >> 2);
}

// A NUL cell draws as a blank, so both are the same cell to the terminal.
Cell normalised(Cell cell) {
    if (cell.ch == 0) {
        cell.ch = ' ';
    }
    return cell;
}

// The parameters of an ECMA-48 select-graphic-rendition sequence, when text is exactly one.
bool sgrParameters(std::string_view text, std::string_view& parameters) {
    if (text.size() < 3 || text[0] != '\033' || text[1] != '[' || text.back() != 'm') {
        return false;
    }
    parameters = text.substr(2, text.size() - 3);
    return parameters.find_first_not_of("0123456789;") == std::string_view::npos;
}

// Appends capability strings, joining neighbouring SGR sequences into one: "\e[37m\e[40m" is
// sent as "\e[37;40m".
class SgrJoiner {
public:
    explicit SgrJoiner(std::string& out) : out_(out) {}
    ~SgrJoiner() { flush(); }
    SgrJoiner(const SgrJoiner&) = delete;
    SgrJoiner& operator=(const SgrJoiner&) = delete;

    void add(std::string_view text) {
        // A capability may hold other sequences around its SGR, as "\e(B\e[m" does.
        while (!text.empty()) {
            const std::size_t start = text.find("\033[");
            if (start == std::string_view::npos) {
                literal(text);
                return;
            }
            literal(text.substr(0, start));
            const std::size_t end = text.find_first_not_of("0123456789;", start + 2);
            std::string_view parameters;
            if (end != std::string_view::npos &&
                sgrParameters(text.substr(start, end - start + 1), parameters)) {
                if (!parameters_.empty()) {
                    parameters_ += ';';
                }
                parameters_ += parameters.empty() ? std::string_view{"0"} : parameters;
                text.remove_prefix(end + 1);
            } else {
                literal(text.substr(start, 2));
                text.remove_prefix(start + 2);
            }
        }
    }

private:
    void literal(std::string_view text) {
        if (text.empty()) {
            return;
        }
        flush();
        out_ += text;
    }
    void flush() {
        if (!parameters_.empty()) {
            out_ += "\033[";
            out_ += parameters_;
            out_ += 'm';
            parameters_.clear();
        }
    }

    std::string& out_;
    std::string parameters_;
};

std::size_t lengthOr(const std::string& text, std::size_t absent) {
    return text.empty() ? absent : text.size();
}

constexpr std::size_t kNoWay = SIZE_MAX / 4;

const Cell* rowOf(const ScreenImage& image, int row) {
    return image.cells.data() + static_cast<std::ptrdiff_t>(row) * kColumns;
}

// The byte the terminal draws a line-drawing character with, as its acsc pairs say; 0 where
// it has none.
char terminalLineDrawing(std::string_view pairs, char name) {
    for (std::size_t i = 0; name != '\0' && i + 1 < pairs.size(); i += 2) {
        if (pairs[i] == name) {
            return pairs[i + 1];
        }
    }
    return '\0';
}

} // namespace

ScreenRenderer::ScreenRenderer(TerminalCapabilities capabilities, DrawingMode mode)
    : caps_(std::move(capabilities)) {
    const bool hasLineDrawing = !caps_.enterLineDrawing.empty() && !caps_.exitLineDrawing.empty();
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        Glyph& glyph = glyphs_[byte];
        if (mode.utf8) {
            const cp437::Utf8Glyph utf8 = cp437::toUtf8(byte);
            glyph = Glyph{.bytes = utf8.bytes, .length = utf8.length};
        } else if (const char line =
                       terminalLineDrawing(caps_.lineDrawingPairs, cp437::lineDrawingOf(byte));
                   hasLineDrawing && line != '\0') {
            glyph = Glyph{.bytes = {line, 0, 0}, .length = 1, .lineDrawing = true};
            lineDrawing_ = true;
        } else {
            glyph = Glyph{.bytes = {cp437::nearestAscii(byte), 0, 0}, .length = 1};
        }
    }
    const bool colourPens = mode.colour && !caps_.foreground.empty() && !caps_.background.empty();
    if (colourPens && caps_.colours >= 16) {
        colourMode_ = ColourMode::Sixteen;
    } else if (colourPens && caps_.colours >= 8) {
        colourMode_ = ColourMode::Eight;
    }
    scrollCost_ = scrollCosts();
}

void ScreenRenderer::setTerminalSize(int rows, int columns) {
    rows_ = std::max(rows, 1);
    columns_ = std::max(columns, 1);
    top_ = std::max(0, (rows_ - kRows) / 2);
    left_ = std::max(0, (columns_ - kColumns) / 2);
    // A resize may move the cursor and reset the scroll region on its own.
    invalidate();
}

void ScreenRenderer::invalidate() {
    repaint_ = true;
    charset_ = Charset::Unknown;
    noticeShown_ = false;
    penKnown_ = false;
    penIsAttribute_ = false;
    cursor_ = Position{};
    regionTop_ = -1;
    regionBottom_ = -1;
    cursorVisible_ = -1;
    shape_ = Shape::Unknown;
}

std::string ScreenRenderer::resetSequence() const {
    std::string out = caps_.resetAttributes;
    // The DEC control for the region, as nearly every terminal has it, gives the whole screen
    // with its parameters left out: the reset then holds whatever size the terminal has when
    // it is written, long after it was taken.
    if (withParameters(caps_.scrollRegion, 0, 9) == "\033[1;10r") {
        out += "\033[r";
    } else {
        out += withParameters(caps_.scrollRegion, 0, rows_ - 1);
    }
    if (!caps_.autoMarginsOff.empty()) {
        out += caps_.autoMarginsOn;
    }
    out += caps_.showCursor;
    if (!caps_.cursorStyleReset.empty()) {
        out += caps_.cursorStyleReset;
    } else {
        out += withParameters(caps_.cursorStyle, 0);
    }
    if (lineDrawing_) {
        out += caps_.exitLineDrawing;
    }
    return out;
}

std::string ScreenRenderer::belowScreenSequence() const {
    std::string out = withParameters(caps_.cursorAddress, rows_ - 1, 0);
    out += caps_.carriageReturn.empty() ? std::string{"\r"} : caps_.carriageReturn;
    out += caps_.scrollForward.empty() ? std::string{"\n"} : caps_.scrollForward;
    return out;
}

void ScreenRenderer::render(const ScreenImage& image, std::string& out) {
    if (rows_ < kRows || columns_ < kColumns) {
        if (!noticeShown_) {
            drawNotice(out);
        }
        return;
    }
    if (repaint_) {
        repaintFromScratch(out);
    } else {
        scrollMovedBand(image, out);
        if (drawsOutsideRegion(image)) {
            resetRegion(out);
        }
    }
    for (int row = 0; row < kRows; ++row) {
        drawRow(rowOf(image, row), row, out);
    }
    placeCursor(image, out);
}

// ---------------------------------------------------------------------------------------------
// Pens

ScreenRenderer::Pen ScreenRenderer::penFor(std::uint8_t attribute) const {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    Pen pen;
    pen.blink = (attribute & 0x80) != 0 && !caps_.blink.empty();
    switch (colourMode_) {
    case ColourMode::Sixteen:
        pen.foreground = terminalColour(foreground);
        pen.background = terminalColour(background);
        break;
    case ColourMode::Eight:
        pen.foreground = terminalColour(foreground & 7);
        pen.background = terminalColour(background);
        pen.bold = (foreground & 8) != 0 && !caps_.bold.empty();
        break;
    case ColourMode::Monochrome:
        // Brightness decides, as on a PC's monochrome display: the one light background, light
        // grey (7), is reverse video and every darker one the terminal's own background; the
        // bright foregrounds (9-15) are bold, and dark grey (8), darker than light grey (7), is
        // not. Every screen draws its boxes and its highlight from pairs that differ in the
        // background's brightness (yellow on blue and blue on light grey; black on light grey
        // and bright white on black in the alternative colours), so the highlight is reverse
        // where its box is not, and the other way round: on the main menu, the setup screen and
        // its pop-ups, the message boxes and the file name dialog alike.
        pen.reverse = background == 7 && !caps_.reverse.empty();
        pen.bold = foreground > 8 && !caps_.bold.empty();
        break;
    }
    return pen;
}

bool ScreenRenderer::erasable(std::uint8_t attribute) const {
    // Erased cells take the pen's colours (with bce) but no bold, blink or reverse.
    const Pen pen = penFor(attribute);
    return !pen.bold && !pen.blink && !pen.reverse &&
           (caps_.eraseWithBackground || pen.background < 0);
}

void ScreenRenderer::resetPen(std::string& out) {
    out += caps_.resetAttributes;
    attributesReset();
    pen_ = Pen{};
    penKnown_ = true;
    penIsAttribute_ = false;
}

void ScreenRenderer::setPen(std::uint8_t attribute, std::string& out) {
    if (penIsAttribute_ && penAttribute_ == attribute) {
        return;
    }
    const Pen want = penFor(attribute);
    penAttribute_ = attribute;
    penIsAttribute_ = true;
    if (penKnown_ && pen_ == want) {
        return;
    }
    SgrJoiner sgr(out);
    // Bold, blink and reverse can only be turned off all together, with the colours.
    Pen from = pen_;
    if (!penKnown_ || (from.bold && !want.bold) || (from.blink && !want.blink) ||
        (from.reverse && !want.reverse) || (from.foreground >= 0 && want.foreground < 0) ||
        (from.background >= 0 && want.background < 0)) {
        sgr.add(caps_.resetAttributes);
        attributesReset();
        from = Pen{};
    }
    if (want.bold && !from.bold) {
        sgr.add(caps_.bold);
    }
    if (want.blink && !from.blink) {
        sgr.add(caps_.blink);
    }
    if (want.reverse && !from.reverse) {
        sgr.add(caps_.reverse);
    }
    if (want.foreground >= 0 && want.foreground != from.foreground) {
        sgr.add(withParameters(caps_.foreground, want.foreground));
    }
    if (want.background >= 0 && want.background != from.background) {
        sgr.add(withParameters(caps_.background, want.background));
    }
    pen_ = want;
    penKnown_ = true;
}

// ---------------------------------------------------------------------------------------------
// Whole-screen states

void ScreenRenderer::resetRegion(std::string& out) {
    if (caps_.scrollRegion.empty() || (regionTop_ == 0 && regionBottom_ == rows_ - 1)) {
        return;
    }
    out += withParameters(caps_.scrollRegion, 0, rows_ - 1);
    regionTop_ = 0;
    regionBottom_ = rows_ - 1;
    // Setting the region homes the cursor on some terminals.
    cursor_ = Position{};
}

bool ScreenRenderer::drawsOutsideRegion(const ScreenImage& image) const {
    if (regionTop_ < 0 || (regionTop_ == 0 && regionBottom_ == rows_ - 1)) {
        return false;
    }
    for (int row = 0; row < kRows; ++row) {
        const int terminalRow = top_ + row;
        if ((terminalRow < regionTop_ || terminalRow > regionBottom_) &&
            !rowShowsExactly(rowOf(image, row), row)) {
            return true;
        }
    }
    return false;
}

void ScreenRenderer::repaintFromScratch(std::string& out) {
    regionTop_ = -1;
    resetRegion(out);
    if (lineDrawing_) {
        // Some terminals draw lines only after the line-drawing set was put in place.
        out += caps_.enableLineDrawing;
        charset_ = Charset::Unknown;
    }
    // The margins of a larger terminal keep the terminal's own colours.
    resetPen(out);
    out += caps_.clearScreen;
    cursor_ = caps_.clearScreen.empty() ? Position{} : Position{.row = 0, .column = 0};
    known_.fill(false);
    repaint_ = false;
    noticeShown_ = false;
}

void ScreenRenderer::drawNotice(std::string& out) {
    repaintFromScratch(out);
    const std::string text = "Please enlarge the terminal to " + std::to_string(kColumns) + " x " +
                             std::to_string(kRows) + " (it is " + std::to_string(columns_) + " x " +
                             std::to_string(rows_) + ").";
    if (cursor_.row < 0) {
        out += withParameters(caps_.cursorAddress, 0, 0);
    }
    selectCharset(false, out);
    // Never up to the last column, whose wrap could scroll a one-row terminal.
    out += text.substr(0, static_cast<std::size_t>(std::max(0, columns_ - 1)));
    cursor_ = Position{};
    if (cursorVisible_ != 0) {
        out += caps_.hideCursor;
        cursorVisible_ = 0;
    }
    noticeShown_ = true;
    // The screen is drawn whole once the terminal is large enough again.
    repaint_ = true;
}

// ---------------------------------------------------------------------------------------------
// Scrolling

namespace {

// Cells of row a of the image that differ from row b of what the terminal shows.
int rowDifference(const ScreenImage& image, int a, const std::array<Cell, kRows * kColumns>& shown,
                  const std::array<bool, kRows * kColumns>& known, int b) {
    int count = 0;
    for (int c = 0; c < kColumns; ++c) {
        const auto i = static_cast<std::size_t>(a * kColumns + c);
        const auto j = static_cast<std::size_t>(b * kColumns + c);
        if (!known[j] || normalised(image.cells[i]) != shown[j]) {
            ++count;
        }
    }
    return count;
}

} // namespace

bool ScreenRenderer::rowShowsExactly(const Cell* source, int b) const {
    const auto at = static_cast<std::size_t>(b * kColumns);
    static_assert(sizeof(Cell) == 2, "cells compare as bytes");
    return std::memchr(known_.data() + at, false, kColumns) == nullptr &&
           std::memcmp(source, shown_.data() + at, kColumns * sizeof(Cell)) == 0;
}

bool ScreenRenderer::rowShows(const ScreenImage& image, int a, int b) const {
    if (rowShowsExactly(rowOf(image, a), b)) {
        return true;
    }
    for (int c = 0; c < kColumns; ++c) {
        const int i = b * kColumns + c;
        if (!known(i) ||
            normalised(image.cells[static_cast<std::size_t>(a * kColumns + c)]) != shown(i)) {
            return false;
        }
    }
    return true;
}

namespace {

// Sums over rows of the cells to send on the rows a scroll brings in, blank in a fill's colours
// (-1: cells the terminal is not known to show); a frame has a fill or two, so a few are kept.
class FreshRowCosts {
public:
    using Sums = std::array<int, kRows + 1>;
    explicit FreshRowCosts(const ScreenImage& image) : image_(image) {}

    const Sums& sums(int fill) {
        for (std::size_t i = 0; i < cached_; ++i) {
            if (entries_[i].fill == fill) {
                return entries_[i].sums;
            }
        }
        Entry& entry = entries_[std::min(cached_, entries_.size() - 1)];
        cached_ = std::min(cached_ + 1, entries_.size());
        entry.fill = fill;
        const Cell blank{.ch = ' ', .attr = static_cast<std::uint8_t>(std::max(fill, 0))};
        for (int r = 0; r < kRows; ++r) {
            int n = kColumns;
            if (fill >= 0) {
                n = 0;
                for (int c = 1; c <= kColumns; ++c) {
                    n += normalised(image_.at(r + 1, c)) != blank ? 1 : 0;
                }
            }
            entry.sums[static_cast<std::size_t>(r) + 1] =
                entry.sums[static_cast<std::size_t>(r)] + n;
        }
        return entry.sums;
    }

private:
    struct Entry {
        int fill = 0;
        Sums sums{};
    };
    const ScreenImage& image_;
    std::array<Entry, 4> entries_{};
    std::size_t cached_ = 0;
};

} // namespace

bool ScreenRenderer::findMovedDistances(const ScreenImage& image, CostTable& cost,
                                        Distances& distances) const {
    bool moved = false;
    for (int a = 0; a < kRows; ++a) {
        const auto ua = static_cast<std::size_t>(a);
        cost[ua][ua] =
            rowShowsExactly(rowOf(image, a), a) ? 0 : rowDifference(image, a, shown_, known_, a);
        for (int b = a + 1; b < kRows && cost[ua][ua] > 0; ++b) {
            if (!distances[static_cast<std::size_t>(b - a)] && rowShows(image, a, b)) {
                distances[static_cast<std::size_t>(b - a)] = true;
                moved = true;
            }
        }
    }
    return moved;
}

void ScreenRenderer::costShiftedRows(const ScreenImage& image, const Distances& distances,
                                     CostTable& cost) const {
    for (int k = 1; k < kRows; ++k) {
        if (!distances[static_cast<std::size_t>(k)]) {
            continue;
        }
        for (int a = 0; a + k < kRows; ++a) {
            cost[static_cast<std::size_t>(a)][static_cast<std::size_t>(a + k)] =
                rowDifference(image, a, shown_, known_, a + k);
        }
    }
}

int ScreenRenderer::fillBelow(const ScreenImage& image, int bottom) const {
    // The rows a scroll brings in are blank in the pen's colours; the pen is set to the colours
    // of the band's last cell first when that is a blank that erasing can give.
    const Cell last = normalised(image.at(bottom + 1, kColumns));
    const bool wideTerminal = columns_ > kColumns;
    const bool fills =
        last.ch == ' ' && erasable(last.attr) && (!wideTerminal || !caps_.eraseWithBackground);
    return fills ? int{last.attr} : -1;
}

std::array<int, kScreenRows> ScreenRenderer::scrollCosts() const {
    std::array<int, kRows> scrollCost{};
    for (int k = 1; k < kRows; ++k) {
        const std::size_t many = lengthOr(withParameters(caps_.scrollForwardN, k), kNoWay);
        const std::size_t ones = caps_.scrollForward.empty()
                                     ? kNoWay
                                     : caps_.scrollForward.size() * static_cast<std::size_t>(k);
        scrollCost[static_cast<std::size_t>(k)] =
            static_cast<int>(std::min<std::size_t>(std::min(many, ones), 1000));
    }
    return scrollCost;
}

std::optional<ScreenRenderer::Scroll>
ScreenRenderer::cheapestScroll(const ScreenImage& image, const CostTable& cost,
                               const Distances& distances) const {
    FreshRowCosts fresh(image);
    std::array<int, kRows> fills{};
    for (int b = 0; b < kRows; ++b) {
        fills[static_cast<std::size_t>(b)] = fillBelow(image, b);
    }
    int bestGain = 0;
    std::optional<Scroll> best;
    for (int k = 1; k < kRows; ++k) {
        if (!distances[static_cast<std::size_t>(k)]) {
            continue;
        }
        for (int a = 0; a + k < kRows; ++a) {
            int before = 0;  // the band drawn without a scroll
            int shifted = 0; // rows a .. bottom-k drawn over the rows that moved up
            for (int b = a; b < kRows; ++b) {
                const auto ub = static_cast<std::size_t>(b);
                before += cost[ub][ub];
                if (b - k < a) {
                    continue;
                }
                shifted += cost[static_cast<std::size_t>(b - k)][ub];
                const auto& sums = fresh.sums(fills[ub]);
                const int brought = sums[ub + 1] - sums[static_cast<std::size_t>(b - k + 1)];
                const bool regionSet = regionTop_ == top_ + a && regionBottom_ == top_ + b;
                // Setting the region, a move to its bottom and the scroll itself.
                const int overhead =
                    (regionSet ? 0 : 8) + 2 + scrollCost_[static_cast<std::size_t>(k)];
                const int gain = before - shifted - brought - overhead;
                if (gain > bestGain || (gain == bestGain && gain > 0 && regionSet)) {
                    bestGain = gain;
                    best = Scroll{.top = a, .bottom = b, .count = k, .fill = fills[ub]};
                }
            }
        }
    }
    return best;
}

void ScreenRenderer::sendScrollForward(int count, std::string& out) {
    const std::string many = withParameters(caps_.scrollForwardN, count);
    if (!many.empty() &&
        (caps_.scrollForward.empty() ||
         many.size() < caps_.scrollForward.size() * static_cast<std::size_t>(count))) {
        out += many;
        return;
    }
    for (int i = 0; i < count; ++i) {
        out += caps_.scrollForward;
    }
    // A line feed may come back to the first column as well.
    if (caps_.scrollForward == "\n" && cursor_.column != 0) {
        cursor_.column = -1;
    }
}

void ScreenRenderer::shiftShownRows(const Scroll& scroll) {
    for (int r = scroll.top; r <= scroll.bottom; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const auto to = static_cast<std::size_t>(r * kColumns + c);
            if (r + scroll.count <= scroll.bottom) {
                const auto from = static_cast<std::size_t>((r + scroll.count) * kColumns + c);
                shown_[to] = shown_[from];
                known_[to] = known_[from];
            } else {
                shown_[to] =
                    Cell{.ch = ' ', .attr = static_cast<std::uint8_t>(std::max(scroll.fill, 0))};
                known_[to] = scroll.fill >= 0;
            }
        }
    }
}

void ScreenRenderer::applyScroll(const ScreenImage& image, const Scroll& scroll, std::string& out) {
    // The rows that move up are brought up to date before they move, where the cursor is
    // already: the end of a line being echoed is written before the line feed that scrolls it.
    for (int r = scroll.top + scroll.count; r <= scroll.bottom; ++r) {
        drawRow(rowOf(image, r - scroll.count), r, out);
    }
    const int top = top_ + scroll.top;
    const int bottom = top_ + scroll.bottom;
    if (regionTop_ != top || regionBottom_ != bottom) {
        out += withParameters(caps_.scrollRegion, top, bottom);
        regionTop_ = top;
        regionBottom_ = bottom;
        // Setting the region homes the cursor on some terminals.
        cursor_ = Position{};
    }
    if (scroll.fill >= 0) {
        setPen(static_cast<std::uint8_t>(scroll.fill), out);
    } else if (columns_ > kColumns && caps_.eraseWithBackground) {
        // The rows brought in span the margins, which keep the terminal's own colours.
        resetPen(out);
    }
    if (cursor_.row != bottom || cursor_.wrapPending) {
        if (cursor_.row == bottom) {
            out += caps_.carriageReturn.empty() ? std::string{"\r"} : caps_.carriageReturn;
            cursor_ = Position{.row = bottom, .column = 0};
        } else {
            moveTo(scroll.bottom, 0, nullptr, false, out);
        }
    }
    sendScrollForward(scroll.count, out);
    shiftShownRows(scroll);
}

void ScreenRenderer::scrollMovedBand(const ScreenImage& image, std::string& out) {
    if (caps_.scrollRegion.empty() ||
        (caps_.scrollForward.empty() && caps_.scrollForwardN.empty())) {
        return;
    }
    // cost[a][b]: cells to send for image row a over what terminal row b shows now; a scroll
    // only moves rows up, so b >= a. Most frames move nothing: a row that changed must show
    // what a row below it shows now, or no scroll can help. Only the distances seen so are
    // tried.
    CostTable cost{};
    Distances distances{};
    if (!findMovedDistances(image, cost, distances)) {
        return;
    }
    costShiftedRows(image, distances, cost);
    if (const std::optional<Scroll> scroll = cheapestScroll(image, cost, distances)) {
        applyScroll(image, *scroll, out);
    }
}

// ---------------------------------------------------------------------------------------------
// Cells

bool ScreenRenderer::atScrollBottom(int terminalRow) const {
    return regionBottom_ < 0 || terminalRow == regionBottom_ || terminalRow >= rows_ - 1;
}

bool ScreenRenderer::moveStaysInRegionZone(int fromRow, int toRow) const {
    // Without a region control the region is always the whole terminal.
    if (caps_.scrollRegion.empty()) {
        return true;
    }
    if (regionTop_ < 0) {
        return false;
    }
    const auto zone = [this](int row) {
        return row < regionTop_ ? 0 : row <= regionBottom_ ? 1 : 2;
    };
    return zone(fromRow) == zone(toRow);
}

void ScreenRenderer::writeGlyph(std::uint8_t ch, std::string& out) {
    appendGlyph(ch, out);
    advance(1);
}

void ScreenRenderer::appendGlyph(std::uint8_t ch, std::string& out) {
    const Glyph& g = glyphs_[ch];
    selectCharset(g.lineDrawing, out);
    out.append(g.bytes.data(), g.length);
}

void ScreenRenderer::selectCharset(bool lineDrawing, std::string& out) {
    if (!lineDrawing_) {
        return;
    }
    const Charset want = lineDrawing ? Charset::LineDrawing : Charset::Normal;
    if (charset_ != want) {
        out += lineDrawing ? caps_.enterLineDrawing : caps_.exitLineDrawing;
        charset_ = want;
    }
}

void ScreenRenderer::attributesReset() {
    // The reset of xterm, the Linux console and vt100 holds their way out of the line-drawing
    // set; of another terminal nothing is known.
    if (lineDrawing_) {
        charset_ = caps_.resetAttributes.find(caps_.exitLineDrawing) != std::string::npos
                       ? Charset::Normal
                       : Charset::Unknown;
    }
}

void ScreenRenderer::advance(int cells) {
    if (cursor_.row < 0 || cursor_.column < 0) {
        cursor_ = Position{};
        return;
    }
    cursor_.column += cells;
    if (cursor_.column >= columns_) {
        cursor_.column = columns_ - 1;
        if (caps_.autoMargins && !caps_.wrapDeferred) {
            cursor_ = Position{}; // wrapped already, perhaps scrolling
        } else {
            cursor_.wrapPending = caps_.autoMargins;
        }
    }
}

ScreenRenderer::Run ScreenRenderer::runFrom(const Cell* source, int row, int column) const {
    const int base = row * kColumns;
    const Cell want = normalised(source[column]);
    Run run{.cell = want};
    while (column + run.length < kColumns && normalised(source[column + run.length]) == want) {
        const int i = base + column + run.length;
        run.changed += (!known(i) || shown(i) != want) ? 1 : 0;
        ++run.length;
    }
    return run;
}

ScreenRenderer::RunPlan ScreenRenderer::chooseWay(const Run& run, int column) const {
    if (run.changed < kShortestRun) {
        return {};
    }
    if (run.cell.ch == ' ' && erasable(run.cell.attr)) {
        if (column + run.length == kColumns && left_ + kColumns == columns_ &&
            !caps_.clearToEnd.empty()) {
            return {.way = Way::ClearToEnd, .sequence = {}};
        }
        if (!caps_.eraseChars.empty()) {
            std::string erase = withParameters(caps_.eraseChars, run.length);
            // The cursor stays: moving past the run costs about as much as a relative move.
            if (erase.size() + 4 < static_cast<std::size_t>(run.length)) {
                return {.way = Way::Erase, .sequence = std::move(erase)};
            }
        }
    }
    return {};
}

void ScreenRenderer::drawLastCell(const Cell* source, int row, int column, std::string& out) {
    // Nothing can draw it without scrolling where auto margins cannot be turned off.
    if (caps_.autoMarginsOff.empty()) {
        return;
    }
    const Cell want = normalised(source[column]);
    moveTo(row, column, source, true, out);
    setPen(want.attr, out);
    out += caps_.autoMarginsOff;
    appendGlyph(want.ch, out);
    out += caps_.autoMarginsOn;
    cursor_ = Position{}; // where the cursor stays is the terminal's own choice
    markShown(row * kColumns + column, 1, want);
}

int ScreenRenderer::sendRun(const Cell* source, int row, int column, const Run& run,
                            const RunPlan& plan, std::string& out) {
    const bool glyphFollows = plan.way == Way::Glyph;
    moveTo(row, column, source, glyphFollows, out);
    setPen(run.cell.attr, out);
    int cells = run.length;
    switch (plan.way) {
    case Way::ClearToEnd:
        out += caps_.clearToEnd;
        break;
    case Way::Erase:
        out += plan.sequence;
        break;
    case Way::Glyph:
        writeGlyph(run.cell.ch, out);
        cells = 1;
        break;
    }
    markShown(row * kColumns + column, cells, run.cell);
    return cells;
}

void ScreenRenderer::markShown(int index, int count, Cell cell) {
    for (int i = 0; i < count; ++i) {
        shown_[static_cast<std::size_t>(index + i)] = cell;
        known_[static_cast<std::size_t>(index + i)] = true;
    }
}

void ScreenRenderer::drawRow(const Cell* source, int row, std::string& out) {
    if (rowShowsExactly(source, row)) {
        return;
    }
    const int base = row * kColumns;
    int c = 0;
    while (c < kColumns) {
        if (known(base + c) && shown(base + c) == normalised(source[c])) {
            ++c;
            continue;
        }
        // Only a run of blanks can be sent at once; any other cell is a glyph of its own.
        const Run run = normalised(source[c]).ch == ' ' ? runFrom(source, row, c)
                                                        : Run{.cell = normalised(source[c])};
        const bool bottomRight = top_ + row == rows_ - 1 && left_ + c + run.length >= columns_;
        const RunPlan plan = chooseWay(run, c);
        if (plan.way == Way::Glyph && bottomRight && run.length == 1 && caps_.autoMargins &&
            !caps_.wrapDeferred) {
            // The terminal's last cell: a glyph written there the plain way scrolls the terminal.
            drawLastCell(source, row, c, out);
            ++c;
            continue;
        }
        c += sendRun(source, row, c, run, plan, out);
    }
}

// ---------------------------------------------------------------------------------------------
// Cursor

std::optional<std::string> ScreenRenderer::horizontalMove(int row, int from, int to,
                                                          const Cell* source) const {
    if (from == to) {
        return std::string{};
    }
    std::optional<std::string> best;
    const auto consider = [&best](std::string way) {
        if (!way.empty() && (!best || way.size() < best->size())) {
            best = std::move(way);
        }
    };
    if (to > from) {
        consider(withParameters(caps_.cursorRightN, to - from));
        // The cells in between written again, when the pen writes them as they are.
        if (source != nullptr && to - from <= kLongestRewrittenGap && penIsAttribute_ &&
            from >= left_ && to <= left_ + kColumns) {
            std::string cells;
            bool possible = true;
            for (int t = from; t < to && possible; ++t) {
                const int i = row * kColumns + (t - left_);
                const Cell cell = normalised(source[t - left_]);
                const Glyph& g = glyphs_[cell.ch];
                // Written in the character set the terminal is in now.
                const bool sameCharset =
                    !lineDrawing_ ||
                    charset_ == (g.lineDrawing ? Charset::LineDrawing : Charset::Normal);
                possible =
                    known(i) && shown(i) == cell && cell.attr == penAttribute_ && sameCharset;
                cells.append(g.bytes.data(), g.length);
            }
            if (possible) {
                consider(std::move(cells));
            }
        }
    } else {
        consider(withParameters(caps_.cursorLeftN, from - to));
        if (!caps_.cursorLeft.empty() && from - to <= 4) {
            std::string steps;
            for (int i = 0; i < from - to; ++i) {
                steps += caps_.cursorLeft;
            }
            consider(std::move(steps));
        }
    }
    consider(withParameters(caps_.columnAddress, to));
    return best;
}

void ScreenRenderer::moveTo(int row, int column, const Cell* source, bool glyphFollows,
                            std::string& out) {
    const int tr = top_ + row;
    const int tc = left_ + column;
    if (cursor_.row == tr && cursor_.column == tc && !cursor_.wrapPending) {
        return;
    }
    // The next glyph after one in the last column lands on the next row's first column.
    if (cursor_.wrapPending && glyphFollows && tc == 0 && cursor_.row + 1 == tr &&
        caps_.wrapDeferred && !atScrollBottom(cursor_.row)) {
        cursor_ = Position{.row = tr, .column = 0};
        return;
    }
    std::string best = withParameters(caps_.cursorAddress, tr, tc);
    const auto consider = [&best](const std::string& prefix, const std::optional<std::string>& h) {
        if (h && prefix.size() + h->size() < best.size()) {
            best = prefix + *h;
        }
    };
    const std::string& cr = caps_.carriageReturn;
    // A column is known only without a wrap pending, whose effect on moves differs by terminal.
    const bool columnKnown = cursor_.row >= 0 && cursor_.column >= 0 && !cursor_.wrapPending;
    if (cursor_.row == tr) {
        if (columnKnown) {
            consider({}, horizontalMove(row, cursor_.column, tc, source));
        }
        if (!cr.empty()) {
            consider(cr, horizontalMove(row, 0, tc, source));
        }
    } else if (cursor_.row >= 0) {
        // A line feed moves down wherever it is the terminal's index, but scrolls at the
        // region's bottom.
        if (tr == cursor_.row + 1 && caps_.scrollForward == "\n" && !cr.empty() &&
            !atScrollBottom(cursor_.row)) {
            consider(cr + "\n", horizontalMove(row, 0, tc, nullptr));
        }
        std::string vertical = withParameters(caps_.rowAddress, tr);
        // Cursor up and down stop at the scroll region's margins.
        const std::string relative = !moveStaysInRegionZone(cursor_.row, tr) ? std::string{}
                                     : tr > cursor_.row
                                         ? withParameters(caps_.cursorDownN, tr - cursor_.row)
                                         : withParameters(caps_.cursorUpN, cursor_.row - tr);
        if (vertical.empty() || (!relative.empty() && relative.size() < vertical.size())) {
            vertical = relative;
        }
        if (!vertical.empty()) {
            if (columnKnown) {
                consider(vertical, horizontalMove(row, cursor_.column, tc, nullptr));
            }
            if (!cr.empty()) {
                consider(cr + vertical, horizontalMove(row, 0, tc, nullptr));
            }
        }
    }
    out += best;
    cursor_ = Position{.row = tr, .column = tc};
}

void ScreenRenderer::placeCursor(const ScreenImage& image, std::string& out) {
    const CursorView& cursor = image.cursor;
    const int row = std::clamp(cursor.row, 1, kRows) - 1;
    const int column = std::clamp(cursor.column, 1, kColumns) - 1;
    moveTo(row, column, rowOf(image, row), false, out);
    const int visible = cursor.visible ? 1 : 0;
    if (visible != cursorVisible_) {
        out += visible != 0 ? caps_.showCursor : caps_.hideCursor;
        cursorVisible_ = visible;
    }
    if (!caps_.cursorStyle.empty()) {
        const Shape shape = cursor.firstLine >= 4 ? Shape::Underline : Shape::Block;
        if (shape != shape_) {
            // 4 is a steady underline, 2 a steady block.
            out += withParameters(caps_.cursorStyle, shape == Shape::Underline ? 4 : 2);
            shape_ = shape;
        }
    }
}

} // namespace terminal
