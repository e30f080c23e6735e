// Serial port services: the serial channel, the UART's registers, and the wait for a byte.
#pragma once

#include <string_view>

namespace devlink {

namespace SerialPort {

// Register addresses of the port the main menu chose last.
struct RegisterAddresses {
    int data = 0x3F8;
    int modemControl = 0x3FC;
    int lineStatus = 0x3FD;
    int modemStatus = 0x3FE;
};
extern RegisterAddresses registers;

// COM1's registers when the line specification starts "COM1", COM2's otherwise.
void selectRegisters(std::string_view lineSpec);

// Closes the serial channel, lets go of the device, and closes every open file.
void closeAll();

} // namespace SerialPort

} // namespace devlink
