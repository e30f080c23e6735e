// How vokitra-collector words a failure: in the model's or the system's own words, without the
// program's DOS codes, which mean nothing to the collector's user.
#pragma once

#include <string>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/platform_error.h"
#include "ports/sim_collector.h"

namespace collector {

// "memory file x.mem: No such file or directory"; the code's reason where nothing more is known.
inline std::string collectorFault(const platform::PlatformError& e) {
    std::string_view detail = e.detail();
    if (detail.starts_with(ports::kSimulatedCollectorFault))
        detail.remove_prefix(ports::kSimulatedCollectorFault.size());
    if (!detail.empty())
        return std::string(detail);
    const platform::ErrorCodeEntry* entry = platform::findErrorCode(e.code());
    return entry ? std::string(entry->reason) : "failure " + std::to_string(e.code());
}

} // namespace collector
