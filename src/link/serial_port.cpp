// Serial port services over the platform's Uart.
#include "link/serial_port.h"

#include "platform/files.h"

namespace devlink::SerialPort {

RegisterAddresses registers;

void selectRegisters(std::string_view lineSpec) {
    const int base = lineSpec.substr(0, 4) == "COM1" ? 0x3F8 : 0x2F8;
    registers = RegisterAddresses{base, base + 4, base + 5, base + 6};
}

void closeAll() {
    platform::closeAllFiles();
}

} // namespace devlink::SerialPort
