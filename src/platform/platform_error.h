// The one failure type of the platform layer: a numeric code in the DOS numbering.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/error_codes.h"

namespace platform {

namespace diagnostics {
void error(int code, std::string_view detail) noexcept;
}

// Thrown by every failing platform operation; caught only at the main flow's restart point.
// The detail names the device or file and, where the system gave one, its reason. Each error
// goes into the diagnostics log where it arises, while its path and reason are still known.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(int code, const std::string& detail = {})
        : std::runtime_error("platform error " + std::to_string(code) +
                             (detail.empty() ? "" : ": " + detail)),
          code_(code) {
        diagnostics::error(code, detail);
    }
    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace platform
