// What the two uploads share: their settings, the output file, the screen and the start and end
// of the transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace upload {

inline constexpr std::uint8_t kEot = 4;
inline constexpr std::uint8_t kEnq = 5;
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kNak = 21;
inline constexpr std::uint8_t kCan = 24;

// The output file name that stands for standard output; the file name dialog never gives it.
inline constexpr std::string_view kStandardOutputName = "-";

// What the upload running or run last has received; devlink::deviceEnding says how it ended.
struct UploadTally {
    std::int64_t bytes = 0;
    std::int64_t records = 0;    // record terminators received
    std::int64_t startedUs = -1; // when ENQ went out, on the console's monotonic clock
    bool outputOpened = false;   // the output file was created (or standard output taken)
};
extern UploadTally uploadTally;

// Set by a caller without a screen; the menu leaves both empty.
struct UploadWatch {
    // Called after every byte kept, so its owner can read the tally.
    std::function<void()> onByteKept;
    // The file the upload saves into, named as the file system names it and taken as it is (a
    // path from the command line, kStandardOutputName for standard output); when empty, the
    // dialog's outputFileName, whose glyphs are turned into the locale's encoding.
    std::string outputPath;
};
extern UploadWatch uploadWatch;

// Read once when an upload starts; the settings do not change while it runs.
struct UploadSettings {
    std::uint8_t terminator = 0;
    bool display = false;
    bool save = false;
};
UploadSettings currentUploadSettings();

// The output file, created or emptied, when the upload saves (standard output when
// uploadWatch names kStandardOutputName); a closed File otherwise.
platform::File openOutputFile(const UploadSettings& settings);

// Opens the serial channel without raising RTS, titles row 1, and confines the echo to rows 4
// to 18 in light grey.
void openUploadScreen();

// Empties the receiver and sends ENQ with RTS off.
void startTransfer();

// RTS is already off: the device waits while the byte is echoed and written, then counted.
void keepByte(std::uint8_t byte, const UploadSettings& settings, platform::File& output);

// A termination signal is ending the upload: the bytes the device has already sent are kept
// all the same, as keepByte keeps them, before the program ends. RTS goes off first.
void keepLastBytes(const UploadSettings& settings, platform::File& output);

enum class BlankLine { Before, None };

// The end-of-transmission text until a key, then every channel closed; the ending is complete
// once the output file is synced.
void endOfTransmission(BlankLine blankLine, platform::File& output);

} // namespace upload
