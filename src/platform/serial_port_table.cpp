// The machine's table of serial ports: what stands behind COM1 and COM2.
#include <array>
#include <cstdlib>

#include "platform/platform_error.h"
#include "platform/uart.h"

namespace platform {

namespace {

struct SerialPortEntry {
    int comNumber;
    const char* variable;
    const char* defaultDevice;
};

constexpr std::array kSerialPorts{
    SerialPortEntry{.comNumber = 1, .variable = "VOKITRA_COM1", .defaultDevice = "/dev/ttyS0"},
    SerialPortEntry{.comNumber = 2, .variable = "VOKITRA_COM2", .defaultDevice = "/dev/ttyS1"},
};

} // namespace

std::string serialPortTarget(int comNumber) {
    for (const SerialPortEntry& entry : kSerialPorts) {
        if (entry.comNumber != comNumber)
            continue;
        const char* value = std::getenv(entry.variable);
        return value != nullptr && *value != '\0' ? value : entry.defaultDevice;
    }
    // A port the table has no entry for is one the machine lacks.
    throw PlatformError(code::kDeviceUnavailable, "COM" + std::to_string(comNumber));
}

} // namespace platform
