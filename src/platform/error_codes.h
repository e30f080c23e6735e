// The program's error codes in the DOS numbering, each with its message box, the screenless
// commands' exit status and the words that name its reason: one table that everything reads.
#pragma once

#include <array>
#include <string_view>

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

// A screenless command that ends on any error code exits with this status.
inline constexpr int kErrorExitStatus = 1;

struct ErrorCodeEntry {
    int code;
    // How the screenless commands name the code: "DOS error 53 (file not found)".
    std::string_view reason;
    // The message box's text is the title, then the text. A code with no title of its own gets
    // the numbered message that refers the user to the DOS manual.
    std::string_view boxTitle = {};
    std::string_view boxText = {};
    int exitStatus = kErrorExitStatus;
};

inline constexpr std::string_view kDeviceUnreachable =
    "The PC is unable to communicate with the peripheral device (one or more of the signals "
    "being tested was not found in the specified period of time); check your connection. Press "
    "any key to go to the main menu.";

inline constexpr std::array kErrorCodes{
    ErrorCodeEntry{.code = code::kIllegalFunctionCall, .reason = "illegal function call"},
    ErrorCodeEntry{.code = code::kOutOfMemory, .reason = "out of memory"},
    ErrorCodeEntry{.code = code::kDeviceTimeout,
                   .reason = "device timeout",
                   .boxTitle = " Error #24 (Device Timeout). ",
                   .boxText = kDeviceUnreachable},
    ErrorCodeEntry{.code = code::kDeviceFault,
                   .reason = "device fault",
                   .boxTitle = " Error #25 (Device Fault). ",
                   .boxText = kDeviceUnreachable},
    ErrorCodeEntry{.code = code::kFileNotFound, .reason = "file not found"},
    ErrorCodeEntry{.code = code::kFileAlreadyOpen, .reason = "file already open"},
    ErrorCodeEntry{.code = code::kDeviceIoError,
                   .reason = "device I/O error",
                   .boxTitle = " Error #57 (Device I/O Error). ",
                   .boxText = "Error in receiving data from the communication lines. Press any "
                              "key to go to the main menu."},
    ErrorCodeEntry{.code = code::kDiskFull,
                   .reason = "disk full",
                   .boxTitle = " Error #61 (Disk Full). ",
                   .boxText = "If there are any files on the diskette that you no longer need, "
                              "erase them. Then run the program again.  Press any key to go to "
                              "the main menu."},
    ErrorCodeEntry{.code = code::kBadFileName, .reason = "bad file name"},
    ErrorCodeEntry{.code = code::kTooManyFiles, .reason = "too many files"},
    ErrorCodeEntry{.code = code::kDeviceUnavailable, .reason = "device unavailable"},
    ErrorCodeEntry{.code = code::kPermissionDenied, .reason = "permission denied"},
    ErrorCodeEntry{.code = code::kDiskNotReady, .reason = "disk not ready"},
    ErrorCodeEntry{.code = code::kDiskMediaError, .reason = "disk-media error"},
    ErrorCodeEntry{.code = code::kPathFileAccessError, .reason = "path/file access error"},
    ErrorCodeEntry{.code = code::kPathNotFound,
                   .reason = "path not found",
                   .boxTitle = " Error #76 (Path not found). ",
                   .boxText = "DOS is unable to find the path. Please try again. Press any key "
                              "to go to the main menu."},
};

// The table's entry for a code; nullptr for a code it does not hold, which has no reason's
// words, the numbered message and the error exit status.
constexpr const ErrorCodeEntry* findErrorCode(int code) {
    for (const ErrorCodeEntry& entry : kErrorCodes)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

} // namespace platform
