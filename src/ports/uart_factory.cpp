// The one place that picks the backend behind a serial port (the simulated collector, a network
// port or a device) and puts the protocol trace in front of it.
#include <string_view>

#include "ports/rfc2217_uart.h"
#include "ports/traced_uart.h"
#include "ports/uart.h"

namespace ports {

namespace {

std::unique_ptr<Uart> openBackend(const std::string& target, MicrosClock clock) {
    constexpr std::string_view kSimulatedPrefix = "sim:";
    const std::string_view name = target;
    if (name.starts_with(kSimulatedPrefix))
        return openSimulatedCollector(name.substr(kSimulatedPrefix.size()), std::move(clock));
    if (name.starts_with(kNetworkPortPrefix))
        return openRfc2217Uart(name.substr(kNetworkPortPrefix.size()));
    return openRealUart(target);
}

} // namespace

std::unique_ptr<Uart> openUart(const std::string& target, MicrosClock clock, ProtocolTrace* trace) {
    std::unique_ptr<Uart> backend = openBackend(target, clock);
    if (trace == nullptr)
        return backend;
    return traceUart(std::move(backend), target, std::move(clock), *trace);
}

} // namespace ports
