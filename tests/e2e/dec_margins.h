// Cursor up and down stopped at the scroll region's margins, as DEC terminals, xterm, tmux and
// the Linux console stop them, before the bytes reach libvterm, which moves the cursor through.
//
// A renderer that forgets a region it left set moves the cursor with CSI A or CSI B across a
// margin and draws on the wrong rows everywhere but in libvterm; with this filter in front, the
// emulator shows that fault as the user's terminal does.
#pragma once

#include <string>
#include <string_view>

struct VTerm;

namespace e2e {

class DecMargins {
public:
    // Writes bytes into vt, a CSI A or B rewritten to the distance the cursor can really go. A
    // sequence cut at the end of bytes is held until the rest comes.
    void feed(VTerm* vt, std::string_view bytes);

    // The terminal was reset: the region is the whole screen again.
    void reset();
    // libvterm keeps the region through a resize, cut to the new height.
    void resized(int rows);

private:
    void control(VTerm* vt, std::string_view sequence);

    std::string held_;
    // Scroll region, 0-based rows; bottom -1 is the screen's last row.
    int top_ = 0;
    int bottom_ = -1;
};

} // namespace e2e
