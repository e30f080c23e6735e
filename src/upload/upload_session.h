// What the two uploads share: their settings, the output file, the screen and the start and end
// of the transfer.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace upload {

inline constexpr std::uint8_t kEot = 4;
inline constexpr std::uint8_t kEnq = 5;
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kNak = 21;
inline constexpr std::uint8_t kCan = 24;

// Read once when an upload starts; the settings do not change while it runs.
struct UploadSettings {
    std::uint8_t terminator = 0;
    bool display = false;
    bool save = false;
};
UploadSettings currentUploadSettings();

// The output file, created or emptied, when the upload saves; a closed File otherwise.
platform::File openOutputFile(const UploadSettings& settings);

// Opens the serial channel without raising RTS, titles row 1, and confines the echo to rows 4
// to 18 in light grey.
void openUploadScreen();

// Empties the receiver and sends ENQ with RTS off.
void startTransfer();

// RTS is already off: the device waits while the byte is echoed and written.
void keepByte(std::uint8_t byte, const UploadSettings& settings, platform::File& output);

enum class BlankLine { Before, None };

// The end-of-transmission text until a key, then every channel closed.
void endOfTransmission(BlankLine blankLine, platform::File& output);

} // namespace upload
