// Serial port services over the platform's Uart: one device at a time, taken when first needed.
#include "link/serial_port.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/termination.h"
#include "screen/console.h"

namespace devlink::SerialPort {

RegisterAddresses registers;

namespace {

constexpr int kCom1Base = 0x3F8;
constexpr int kCom2Base = 0x2F8;

// Opening the channel empties the receiver; a device that keeps sending must not hold it there.
constexpr int kDiscardLimit = 4096;

// The device behind one port. Released by closeAll, taken again at the next access.
struct HeldUart {
    std::unique_ptr<platform::Uart> uart;
    Port port = Port::Com1;
};
HeldUart held;

struct Channel {
    bool open = false;
    ChannelSettings settings;
    // The channel's own buffers: reserved as the channel's options ask, never filled, since
    // the program moves every byte through the registers.
    std::vector<std::uint8_t> transmitBuffer;
    std::vector<std::uint8_t> receiveBuffer;
};
Channel channel;

std::int64_t nowUs() {
    return screen::Console::monotonicUs();
}

platform::Uart& uartFor(Port port) {
    if (held.uart && held.port != port)
        held.uart.reset();
    if (!held.uart) {
        const std::string target = platform::serialPortTarget(static_cast<int>(port));
        held.uart = platform::openUart(target, [] { return screen::Console::monotonicUs(); });
        held.port = port;
        platform::diagnostics::line("COM" + std::to_string(static_cast<int>(port)) + ": " + target +
                                    " taken");
    }
    return *held.uart;
}

platform::Uart& chosenUart() {
    return uartFor(chosenPort());
}

void sleepFor(platform::Uart& uart, platform::UartWatch watch, std::int64_t wakeAtUs) {
    platform::WaitRequest request = uart.waitHint(watch, nowUs());
    if (wakeAtUs >= 0 && (request.wakeAtUs < 0 || request.wakeAtUs > wakeAtUs))
        request.wakeAtUs = wakeAtUs;
    screen::Console::idle(request);
}

// CD has no wire of its own behind the port: a watched CD waits for DSR as well.
void waitForWatchedLines(platform::Uart& uart, const ChannelSettings& settings) {
    const int longestMs = std::max(settings.dsrTimeoutMs, settings.cdTimeoutMs);
    if (longestMs == 0)
        return;
    const std::int64_t deadlineUs = nowUs() + 10LL * longestMs * 1000;
    while ((uart.modemStatus() & platform::kModemDsr) == 0) {
        platform::throwIfTerminationRequested();
        if (nowUs() >= deadlineUs)
            throw platform::PlatformError(platform::code::kDeviceTimeout);
        sleepFor(uart, platform::UartWatch::ModemLines, deadlineUs);
    }
}

} // namespace

void selectRegisters(std::string_view lineSpec) {
    const int base = portOf(lineSpec) == Port::Com1 ? kCom1Base : kCom2Base;
    registers = RegisterAddresses{base, base + 4, base + 5, base + 6};
}

Port chosenPort() {
    return registers.data == kCom1Base ? Port::Com1 : Port::Com2;
}

void open(std::string_view lineSpecAndOptions) {
    if (channel.open)
        throw platform::PlatformError(platform::code::kFileAlreadyOpen);
    Channel opening;
    opening.settings = parseChannelText(lineSpecAndOptions);
    platform::Uart& uart = chosenUart();
    try {
        opening.transmitBuffer.reserve(
            static_cast<std::size_t>(opening.settings.transmitBufferBytes));
        opening.receiveBuffer.reserve(
            static_cast<std::size_t>(opening.settings.receiveBufferBytes));
    } catch (const std::bad_alloc&) {
        throw platform::PlatformError(platform::code::kOutOfMemory);
    }
    uart.configure(opening.settings.line);
    platform::diagnostics::portOpened("COM" + std::to_string(static_cast<int>(chosenPort())),
                                      lineSpecAndOptions);
    for (int i = 0; i < kDiscardLimit && uart.byteReady(); ++i)
        uart.readByte();
    uart.modemStatus();
    // DTR stays on through the opening when establishing communication raised it.
    uart.setModemControl(true, opening.settings.raiseRts);
    waitForWatchedLines(uart, opening.settings);
    opening.open = true;
    channel = std::move(opening);
}

bool channelOpen() {
    return channel.open;
}

void closeAll() {
    channel = Channel{};
    held.uart.reset();
    platform::closeAllFiles();
}

void writeModemControl(std::uint8_t value) {
    chosenUart().setModemControl((value & kDtr) != 0, (value & kRts) != 0);
}

std::uint8_t readModemStatus() {
    return chosenUart().modemStatus();
}

std::uint8_t readLineStatus() {
    const bool ready = chosenUart().byteReady();
    return static_cast<std::uint8_t>(kTransmitterEmpty | (ready ? kByteReady : 0));
}

std::uint8_t readData() {
    return chosenUart().readByte();
}

void writeData(std::uint8_t byte) {
    chosenUart().writeByte(byte);
}

WaitResult waitForByteOrEsc(Port port, std::int64_t silentAtUs) {
    platform::Uart& uart = uartFor(port);
    for (;;) {
        platform::throwIfTerminationRequested();
        if (uart.byteReady())
            return WaitResult::ByteReady;
        const std::string key = screen::Console::pollKey();
        if (key == "\x1b")
            return WaitResult::Esc;
        if (silentAtUs >= 0 && nowUs() >= silentAtUs)
            return WaitResult::Silent;
        if (key.empty())
            sleepFor(uart, platform::UartWatch::ReceivedByte, silentAtUs);
    }
}

WaitResult waitForByteKeepingKeys() {
    for (;;) {
        platform::throwIfTerminationRequested();
        if ((readLineStatus() & kByteReady) != 0)
            return WaitResult::ByteReady;
        if (screen::Console::peekKey() == "\x1b") {
            screen::Console::pollKey();
            return WaitResult::Esc;
        }
        idleFor(platform::UartWatch::ReceivedByte);
    }
}

void idleFor(platform::UartWatch watch, std::int64_t wakeAtUs) {
    sleepFor(chosenUart(), watch, wakeAtUs);
}

} // namespace devlink::SerialPort
