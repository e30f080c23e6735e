// A libvterm screen fed bytes directly, read back in code page 437 bytes and PC colours.
#include "e2e/vterm_screen.h"

#include "e2e/dec_margins.h"
#include "e2e/screen_text.h"

#include <vterm.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace e2e {
namespace {

// Keeps a libvterm screen in step with the bytes fed to it and reads its cells back in PC colours.
// feed() passes the bytes through DecMargins, and libvterm reports cursor moves, cursor properties
// and lines pushed off the top through the callbacks in Impl; cells and size are asked of libvterm
// on demand. decodeCell reduces default colours (7 on 0), palette indices, bold and reverse to one
// foreground and one background, with -1 for a colour that is neither default nor indexed.
// libvterm and decodeCell count positions from 0, VtermScreen from 1.
int pcColour(const VTermColor& colour, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
        return 7;
    }
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return 0;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return pcColourFromCursesIndex(colour.indexed.idx);
    }
    return -1;
}

} // namespace

ScreenCell decodeCell(::VTermScreen* screen, int row, int column, int colours) {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen, VTermPos{.row = row, .col = column}, &raw);
    ScreenCell c;
    // 0 is a never-written cell; all ones is the right half of a wide glyph.
    c.codepoint = raw.chars[0] == 0 || raw.chars[0] == 0xFFFFFFFFu ? U' ' : raw.chars[0];
    // An unknown glyph reads as 0, which no cell the program drew reads as.
    c.ch = cp437FromCodepoint(c.codepoint).value_or(0);
    c.bold = raw.attrs.bold != 0;
    c.blink = raw.attrs.blink != 0;
    c.underline = raw.attrs.underline != 0;
    c.reverse = raw.attrs.reverse != 0;
    c.fg = pcColour(raw.fg, true);
    c.bg = pcColour(raw.bg, false);
    // Bold has to brighten the foreground before the swap: reversed bold 7 on 0 becomes 15 on 0
    // and then 0 on 15. Swapping first would give 8 on 7.
    if (colours < 16 && c.bold && c.fg >= 0 && c.fg < 8) {
        c.fg += 8;
    }
    if (c.reverse) {
        std::swap(c.fg, c.bg);
    }
    return c;
}

// libvterm holds this object's address as the callbacks' user pointer, so it must not move while
// vt lives.
struct VtermScreen::Impl {
    VTerm* vt = nullptr;
    ::VTermScreen* screen = nullptr;
    int colours = 256;
    CursorState cursor;
    int scrolledOff = 0;
    DecMargins margins;

    ~Impl() {
        // vt is still null here when vterm_new failed and the constructor threw.
        if (vt != nullptr) {
            vterm_free(vt);
        }
    }

    static int onMoveCursor(VTermPos pos, VTermPos, int, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->cursor.row = pos.row + 1;
        self->cursor.column = pos.col + 1;
        return 1;
    }
    static int onTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto& cursor = static_cast<Impl*>(user)->cursor;
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            cursor.visible = value->boolean != 0;
        } else if (prop == VTERM_PROP_CURSORBLINK) {
            cursor.blinking = value->boolean != 0;
        } else if (prop == VTERM_PROP_CURSORSHAPE) {
            cursor.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                               ? CursorShape::Underline
                           : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                              : CursorShape::Block;
        }
        return 1;
    }
    // Only the count is kept; the content of the line is dropped.
    static int onPushLine(int, const VTermScreenCell*, void* user) {
        ++static_cast<Impl*>(user)->scrolledOff;
        return 1;
    }
};

VtermScreen::VtermScreen(int rows, int columns, int colours) : impl_(std::make_unique<Impl>()) {
    impl_->colours = colours;
    impl_->vt = vterm_new(rows, columns);
    if (impl_->vt == nullptr) {
        throw std::runtime_error("vterm_new failed");
    }
    vterm_set_utf8(impl_->vt, 1);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    // Static because libvterm keeps the pointer to this table and does not copy it.
    static constexpr VTermScreenCallbacks kCallbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = &Impl::onMoveCursor,
        .settermprop = &Impl::onTermProp,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = &Impl::onPushLine,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(impl_->screen, &kCallbacks, impl_.get());
    // The reset comes after the callbacks are set, so that the cursor properties it establishes
    // are reported to Impl.
    vterm_screen_reset(impl_->screen, 1);
}

VtermScreen::~VtermScreen() = default;

void VtermScreen::feed(std::string_view bytes) {
    impl_->margins.feed(impl_->vt, bytes);
    vterm_screen_flush_damage(impl_->screen);
}

void VtermScreen::resize(int rows, int columns) {
    vterm_set_size(impl_->vt, rows, columns);
    // The margins are told the new row count separately, as vterm_set_size knows nothing of them.
    impl_->margins.resized(rows);
}

ScreenCell VtermScreen::cell(int row, int column) const {
    if (row < 1 || row > rows() || column < 1 || column > columns()) {
        throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                                ") is off the screen");
    }
    return decodeCell(impl_->screen, row - 1, column - 1, impl_->colours);
}

CursorState VtermScreen::cursor() const {
    return impl_->cursor;
}

int VtermScreen::rows() const {
    int r = 0, c = 0;
    vterm_get_size(impl_->vt, &r, &c);
    return r;
}

int VtermScreen::columns() const {
    int r = 0, c = 0;
    vterm_get_size(impl_->vt, &r, &c);
    return c;
}

int VtermScreen::rowsScrolledOff() const {
    return impl_->scrolledOff;
}

} // namespace e2e
