// What the two uploads share: their settings, the output file, the screen and the start and end
// of the transfer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/device_link.h"
#include "link/device_observer.h"
#include "params/comm_parameters.h"
#include "platform/files.h"

namespace upload {

inline constexpr std::uint8_t kEot = 4;
inline constexpr std::uint8_t kEnq = 5;
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kNak = 21;
inline constexpr std::uint8_t kCan = 24;

// The output file name that stands for standard output; the file name dialog never gives it.
inline constexpr std::string_view kStandardOutputName = "-";

// What the upload running or run last has received; DeviceLink::ending says how it ended.
struct UploadTally {
    std::int64_t bytes = 0;
    std::int64_t records = 0;    // record terminators received
    std::int64_t startedUs = -1; // when ENQ went out, on the key source's monotonic clock
    bool outputOpened = false;   // the output file was created (or standard output taken)
};

// What an upload works with.
struct UploadJob {
    devlink::DeviceLink& link;
    const params::CommParameters& settings;
    UploadTally& tally;
    devlink::DeviceObserver& observer;
    // The file the upload saves into, as the file system names it (the dialog's name in the
    // locale's encoding, a path from the command line), or kStandardOutputName.
    std::string_view outputPath;
};

// Read once when an upload starts; the settings do not change while it runs.
struct UploadSettings {
    std::uint8_t terminator = 0;
    bool display = false;
    bool save = false;
};

// The settings, with the tally started afresh.
UploadSettings startUpload(const UploadJob& job);

// The output file, created or emptied, when the upload saves (standard output when the job
// names kStandardOutputName); a closed File otherwise.
platform::File openOutputFile(const UploadJob& job, const UploadSettings& settings);

// Tells the observer the file is open, opens the serial channel without raising RTS, and tells
// it the channel is open.
void openUploadChannel(const UploadJob& job, devlink::DeviceAction action);

// Empties the receiver and sends ENQ with RTS off.
void startTransfer(const UploadJob& job);

// RTS is already off: the device waits while the byte is echoed and written, then counted.
void keepByte(const UploadJob& job, std::uint8_t byte, const UploadSettings& settings,
              platform::File& output);

// A termination signal is ending the upload: the bytes the device has already sent are kept
// all the same, as keepByte keeps them, before the program ends. RTS goes off first.
void keepLastBytes(const UploadJob& job, const UploadSettings& settings, platform::File& output);

// EOT: the observer told, then every channel closed; the ending is complete once the output
// file is synced.
void endOfTransmission(const UploadJob& job, devlink::DeviceAction action, platform::File& output);

} // namespace upload
