// The one failure type of the platform layer: a numeric code in the DOS numbering.
#pragma once

#include <stdexcept>
#include <string>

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

private:
    int code_;
    std::string detail_;
};

} // namespace platform
