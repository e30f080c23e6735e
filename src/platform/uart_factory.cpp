// The one place that picks the backend behind a serial port: the simulated collector or a device.
#include <string_view>

#include "platform/uart.h"

namespace platform {

std::unique_ptr<Uart> openUart(const std::string& target, MicrosClock clock) {
    constexpr std::string_view kSimulatedPrefix = "sim:";
    const std::string_view name = target;
    if (name.starts_with(kSimulatedPrefix))
        return openSimulatedCollector(name.substr(kSimulatedPrefix.size()), std::move(clock));
    return openRealUart(target);
}

} // namespace platform
