// Serial port services: the serial channel, the UART's registers, and the wait for a byte.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/channel_settings.h"
#include "platform/key_source.h"
#include "ports/traced_uart.h"
#include "ports/uart.h"

namespace devlink {

// The serial port services of one program: the registers the main menu chose last, the device
// behind them (taken at the first access, let go by closeAll) and the serial channel. Its waits
// and its clock are those of the key source it was given, which outlives it.
class SerialPort {
public:
    explicit SerialPort(platform::KeySource& keys) : keys_(keys) {}
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Register addresses of the port the main menu chose last.
    struct RegisterAddresses {
        int data = 0x3F8;
        int modemControl = 0x3FC;
        int lineStatus = 0x3FD;
        int modemStatus = 0x3FE;
    };

    // Modem-control bits; the program writes only DTR alone or DTR with RTS.
    static constexpr std::uint8_t kDtr = 0x01;
    static constexpr std::uint8_t kRts = 0x02;
    static constexpr std::uint8_t kDtrOnly = kDtr;
    static constexpr std::uint8_t kDtrAndRts = kDtr | kRts;

    // Line-status bits: a received byte is held; the transmitter is empty.
    static constexpr std::uint8_t kByteReady = 0x01;
    static constexpr std::uint8_t kTransmitterEmpty = 0x60;

    const RegisterAddresses& registers() const { return registers_; }

    // The keys, waits and clock the port's waits take.
    platform::KeySource& keys() const { return keys_; }

    // The device the command line names for port in this run, beating the machine's table of
    // serial ports; empty for none.
    void nameDevice(Port port, std::string device);

    // Every device taken from now on is traced into path, created when absent, each part headed by
    // program (the program and its version). The system's reason when it cannot be opened, empty
    // on success.
    std::string traceTo(const std::string& path, std::string_view program);

    // COM1's registers when the line specification starts "COM1", COM2's otherwise.
    void selectRegisters(std::string_view lineSpec);

    // The port whose registers were chosen last.
    Port chosenPort() const;

    // Whether the device behind port sends at the line's pace (ports::pacedByLine); one that
    // cannot be named yet counts as paced, and taking it says what is wrong.
    bool pacedByLine(Port port) const;

    // Opens the serial channel from a line specification followed by its options. Throws
    // PlatformError: 55 when a channel is open, 64 for text the channel refuses, 68 or 70 when
    // the device is absent or refused, 7 when the buffers cannot be had, 24 when a watched line
    // stays down.
    void open(std::string_view lineSpecAndOptions);

    bool channelOpen() const;

    // Closes the serial channel, lets go of the device, and closes every open file. The next
    // register access takes the device again.
    void closeAll();

    // One access each to the registers chosen last. The device behind them is taken at the
    // first access; an absent, refused or lost device throws PlatformError 68, 70 or 57 there,
    // an absent or refused one placed at its port ("COM1").
    void writeModemControl(std::uint8_t value);
    std::uint8_t readModemStatus();
    std::uint8_t readLineStatus();
    std::uint8_t readData();
    void writeData(std::uint8_t byte);

    enum class WaitResult { ByteReady, Esc, Disconnected, Silent };

    // Until port's receiver holds a byte or the Esc key is pressed; other keys pressed meanwhile
    // are taken and thrown away. On a terminal Ctrl+[ is the Esc key. The keys are looked at on
    // every call: an Esc found beside a ready byte ends the next call, once the byte has been
    // taken. A termination signal ends it by throwing TerminationRequested. With silentAtUs
    // (monotonic) it also ends then, as Silent.
    WaitResult waitForByteOrEsc(Port port, std::int64_t silentAtUs = -1);

    // How long a device may send nothing before a wait for its byte may be left: 1 second, or
    // the time ten characters take on the line when that is longer.
    static std::int64_t stallTimeUs(const ports::LineSettings& line);

    // Repeats the line-status read of the chosen port until a byte is held. Keys typed
    // meanwhile stay in the keyboard buffer for the next prompt, so that a device still sending
    // never loses a byte to a key. Once the device has sent nothing for the stall time of the
    // open channel's line, an Esc anywhere in the buffer ends the wait, taken together with the
    // keys typed before it; DSR off for the stall time ends it as Disconnected. With silentAtUs
    // (monotonic) it also ends then, as Silent.
    WaitResult waitForByteKeepingKeys(std::int64_t silentAtUs = -1);

    // Sleeps until what is watched on the chosen port may have changed, a key is pressed, or
    // wakeAtUs (when not negative) has come. Keys typed meanwhile stay in the keyboard buffer.
    void idleFor(ports::UartWatch watch, std::int64_t wakeAtUs = -1);

    // Once a termination signal has come: hands keep each byte the device behind the chosen
    // port has already sent, as it arrives, until the line has been quiet for a few characters'
    // time (at least 50 ms), for a second and 64 KiB at most. Looks at neither the keys nor the
    // termination flag; asks the device for nothing.
    void takeLastBytes(const std::function<void(std::uint8_t)>& keep);

private:
    // The device behind one port. Released by closeAll, taken again at the next access.
    struct HeldUart {
        std::unique_ptr<ports::Uart> uart;
        Port port = Port::Com1;
    };

    struct Channel {
        bool open = false;
        ChannelSettings settings;
        // The channel's own buffers: reserved as the channel's options ask, never filled, since
        // the program moves every byte through the registers.
        std::vector<std::uint8_t> transmitBuffer;
        std::vector<std::uint8_t> receiveBuffer;
        // Esc was pressed while a byte was ready: the byte is taken, and the next wait ends at
        // once.
        bool escAfterByte = false;
    };

    std::int64_t nowUs() const { return keys_.monotonicUs(); }
    void releaseUart();
    ports::Uart& uartFor(Port port);
    ports::Uart& chosenUart();
    void sleepFor(ports::Uart& uart, ports::UartWatch watch, std::int64_t wakeAtUs);
    void waitForWatchedLines(ports::Uart& uart, const ChannelSettings& settings);

    platform::KeySource& keys_;
    RegisterAddresses registers_;
    std::array<std::string, 2> namedDevices_;
    // Outlives every device it traces.
    std::optional<ports::ProtocolTrace> trace_;
    HeldUart held_;
    Channel channel_;
};

} // namespace devlink
