// The one failure type of the platform layer: a numeric code in the DOS numbering.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Codes the program gives a message of its own, and those the platform raises.
namespace code {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
} // namespace code

// Thrown by every failing platform operation; caught only where it is handled (the main flow's
// restart point, the screenless command's ending, main), which writes it into the diagnostics
// log: an error caught and tried again is no ending. The detail names the device or file and,
// where the system gave one, its reason.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(int code, const std::string& detail = {})
        : std::runtime_error("platform error " + std::to_string(code) +
                             (detail.empty() ? "" : ": " + detail)),
          code_(code), detail_(detail) {}
    int code() const noexcept { return code_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    int code_;
    std::string detail_;
};

} // namespace platform
