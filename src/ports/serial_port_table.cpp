// The machine's table of serial ports: what stands behind COM1 and COM2.
#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/platform_error.h"
#include "ports/port_discovery.h"
#include "ports/uart.h"

namespace ports {

namespace {

struct SerialPortEntry {
    int comNumber;
    const char* variable;
    // The device's name in the machine's device folder (/dev, or VOKITRA_DEV).
    const char* defaultDevice;
};

constexpr std::array kSerialPorts{
    SerialPortEntry{.comNumber = 1, .variable = "VOKITRA_COM1", .defaultDevice = "ttyS0"},
    SerialPortEntry{.comNumber = 2, .variable = "VOKITRA_COM2", .defaultDevice = "ttyS1"},
};

} // namespace

std::string serialPortTarget(int comNumber, std::string_view named) {
    for (const SerialPortEntry& entry : kSerialPorts) {
        if (entry.comNumber != comNumber)
            continue;
        if (!named.empty())
            return std::string(named);
        const char* value = std::getenv(entry.variable);
        if (value == nullptr) {
            const std::string device = deviceRoot() + "/" + entry.defaultDevice;
            // On many machines, virtual ones above all, the first port is the kernel's console:
            // taking it unasked would reprogram the console and send it the program's bytes.
            if (isSystemConsole(device))
                throw platform::PlatformError(
                    platform::code::kDeviceUnavailable,
                    device + " is the system console; name the collector's port with --com" +
                        std::to_string(comNumber) + " DEV or " + entry.variable);
            return device;
        }
        // Set but empty is a mistake in the environment, not a wish for the default.
        if (*value == '\0')
            throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                          std::string(entry.variable) +
                                              " is set but names no device");
        return value;
    }
    // A port the table has no entry for is one the machine lacks.
    throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                  "COM" + std::to_string(comNumber));
}

} // namespace ports
