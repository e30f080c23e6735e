// The one failure type of the platform layer: a numeric code in the DOS numbering.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/error_codes.h"

namespace platform {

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

    // Where it happened as the user names the place ("COM1"), for a detail that names only the
    // device behind it; empty when the detail says all.
    const std::string& place() const noexcept { return place_; }

    // The same failure, told of where it happened.
    PlatformError at(std::string place) const {
        PlatformError placed = *this;
        placed.place_ = std::move(place);
        return placed;
    }

private:
    int code_;
    std::string detail_;
    std::string place_;
};

// The failure as the program tells a user of it: the place, the code and the detail ("COM1: DOS
// error 68: /dev/ttyUSB0: No such file or directory"), or the code's reason in words where
// there is no detail ("DOS error 55 (file already open)").
inline std::string describe(const PlatformError& e) {
    std::string text = e.place().empty() ? "" : e.place() + ": ";
    text += "DOS error " + std::to_string(e.code());
    if (!e.detail().empty())
        return text + ": " + e.detail();
    if (const ErrorCodeEntry* entry = findErrorCode(e.code()))
        text += " (" + std::string(entry->reason) + ")";
    return text;
}

} // namespace platform
