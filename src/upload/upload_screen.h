// The uploads on the full screen: the command-key hints, the title, the echo, the record's
// question and the end of transmission.
#pragma once

#include <cstdint>

#include "link/device_observer.h"

namespace screen {
class Console;
}

namespace upload {

// Rows 21 to 24: the interactive upload's command keys.
void drawCommandHints(screen::Console& console);

// Row 1 titles the transfer; the echo goes to rows 4 to 18 in light grey.
void drawUploadTitle(screen::Console& console);

// One received byte as its glyph, or as what it does in the echo window.
void echoByte(screen::Console& console, std::uint8_t byte);

// One key at the record's end: A, N, E or Esc in either case; anything else, an extended key
// included, answers nothing.
devlink::RecordAnswer answerFromKey(screen::Console& console);

// The end-of-transmission text (after a line end for the automatic upload) until a key.
void showEndOfTransmission(screen::Console& console, devlink::DeviceAction action);

} // namespace upload
