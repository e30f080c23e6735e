// The one place that reads a serial port's target and picks the backend behind it (the simulated
// collector, a network port or a device), with the protocol trace in front of it.
#include <string_view>

#include "platform/platform_error.h"
#include "ports/rfc2217.h"
#include "ports/rfc2217_uart.h"
#include "ports/sim_collector.h"
#include "ports/traced_uart.h"
#include "ports/uart.h"

namespace ports {

namespace {

constexpr std::string_view kSimulatedPrefix = "sim:";

std::unique_ptr<Uart> openBackend(const std::string& target, MicrosClock clock) {
    const std::string_view name = target;
    if (name.starts_with(kSimulatedPrefix))
        return openSimulatedCollector(name.substr(kSimulatedPrefix.size()), std::move(clock));
    if (name.starts_with(kNetworkPortPrefix))
        return openRfc2217Uart(name.substr(kNetworkPortPrefix.size()));
    return openRealUart(target);
}

} // namespace

std::optional<std::string> targetFault(std::string_view target) {
    if (target.starts_with(kSimulatedPrefix)) {
        try {
            parseSimulatedCollectorTarget(target.substr(kSimulatedPrefix.size()));
        } catch (const platform::PlatformError& e) {
            return e.detail();
        }
    } else if (target.starts_with(kNetworkPortPrefix)) {
        const auto address = rfc2217::parseHostPort(target.substr(kNetworkPortPrefix.size()));
        if (!address || address->port == 0)
            return "not rfc2217://HOST:PORT (such as rfc2217://127.0.0.1:2217)";
    }
    return std::nullopt;
}

bool pacedByLine(std::string_view target) {
    if (!target.starts_with(kSimulatedPrefix))
        return true;
    try {
        return parseSimulatedCollectorTarget(target.substr(kSimulatedPrefix.size())).realtime;
    } catch (const platform::PlatformError&) {
        // Opening it says what is wrong; until then it counts as a line like any other.
        return true;
    }
}

std::unique_ptr<Uart> openUart(const std::string& target, MicrosClock clock, ProtocolTrace* trace) {
    std::unique_ptr<Uart> backend = openBackend(target, clock);
    if (trace == nullptr)
        return backend;
    return traceUart(std::move(backend), target, std::move(clock), *trace);
}

} // namespace ports
