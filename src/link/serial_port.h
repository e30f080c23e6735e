// Serial port services: the serial channel, the UART's registers, and the wait for a byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/channel_settings.h"
#include "platform/uart.h"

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

// Modem-control bits; the program writes only DTR alone or DTR with RTS.
inline constexpr std::uint8_t kDtr = 0x01;
inline constexpr std::uint8_t kRts = 0x02;
inline constexpr std::uint8_t kDtrOnly = kDtr;
inline constexpr std::uint8_t kDtrAndRts = kDtr | kRts;

// Line-status bits: a received byte is held; the transmitter is empty.
inline constexpr std::uint8_t kByteReady = 0x01;
inline constexpr std::uint8_t kTransmitterEmpty = 0x60;

// COM1's registers when the line specification starts "COM1", COM2's otherwise.
void selectRegisters(std::string_view lineSpec);

// The port whose registers were chosen last.
Port chosenPort();

// Opens the serial channel from a line specification followed by its options. Throws
// PlatformError: 55 when a channel is open, 64 for text the channel refuses, 68 or 70 when the
// device is absent or refused, 7 when the buffers cannot be had, 24 when a watched line stays
// down.
void open(std::string_view lineSpecAndOptions);

bool channelOpen();

// Closes the serial channel, lets go of the device, and closes every open file. The next
// register access takes the device again.
void closeAll();

// One access each to the registers chosen last. The device behind them is taken at the first
// access; an absent, refused or lost device throws PlatformError 68, 70 or 57 there.
void writeModemControl(std::uint8_t value);
std::uint8_t readModemStatus();
std::uint8_t readLineStatus();
std::uint8_t readData();
void writeData(std::uint8_t byte);

enum class WaitResult { ByteReady, Esc, Silent };

// Until port's receiver holds a byte or the Esc key is pressed; other keys pressed meanwhile are
// taken and thrown away. On a terminal Ctrl+[ is the Esc key. A termination signal ends it by
// throwing TerminationRequested. With silentAtUs (monotonic) it also ends then, as Silent.
WaitResult waitForByteOrEsc(Port port, std::int64_t silentAtUs = -1);

// Repeats the line-status read of the chosen port until a byte is held. Keys typed meanwhile
// stay in the keyboard buffer for the next prompt; an Esc at its head is taken and ends the
// wait, which has no other end while the device is silent and keeps DSR.
WaitResult waitForByteKeepingKeys();

// Sleeps until what is watched on the chosen port may have changed, a key is pressed, or
// wakeAtUs (when not negative) has come. Keys typed meanwhile stay in the keyboard buffer.
void idleFor(platform::UartWatch watch, std::int64_t wakeAtUs = -1);

} // namespace SerialPort

} // namespace devlink
