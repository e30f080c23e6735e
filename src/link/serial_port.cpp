// Serial port services over the ports' Uart: one device at a time, taken when first needed.
#include "link/serial_port.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/event_wait.h"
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

// How often a byte wait looks at DSR when the backend can only be asked: often enough that a
// pulled cable shows soon after the stall time, seldom enough to cost nothing while waiting.
constexpr std::int64_t kDsrLookUs = 50'000;

// The device behind one port. Released by closeAll, taken again at the next access.
struct HeldUart {
    std::unique_ptr<ports::Uart> uart;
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
    // Esc was pressed while a byte was ready: the byte is taken, and the next wait ends at once.
    bool escAfterByte = false;
};
Channel channel;

std::int64_t nowUs() {
    return screen::Console::monotonicUs();
}

void releaseUart() {
    if (!held.uart)
        return;
    screen::Console::forgetDevice();
    held.uart.reset();
}

ports::Uart& uartFor(Port port) {
    if (held.uart && held.port != port)
        releaseUart();
    if (!held.uart) {
        const std::string target = ports::serialPortTarget(static_cast<int>(port));
        held.uart = ports::openUart(target, [] { return screen::Console::monotonicUs(); });
        held.port = port;
        platform::diagnostics::line("COM" + std::to_string(static_cast<int>(port)) + ": " + target +
                                    " taken");
    }
    return *held.uart;
}

ports::Uart& chosenUart() {
    return uartFor(chosenPort());
}

void sleepFor(ports::Uart& uart, ports::UartWatch watch, std::int64_t wakeAtUs) {
    platform::WaitRequest request = uart.waitHint(watch, nowUs());
    if (wakeAtUs >= 0 && (request.wakeAtUs < 0 || request.wakeAtUs > wakeAtUs))
        request.wakeAtUs = wakeAtUs;
    screen::Console::idle(request);
}

// CD has no wire of its own behind the port: a watched CD waits for DSR as well.
void waitForWatchedLines(ports::Uart& uart, const ChannelSettings& settings) {
    const int longestMs = std::max(settings.dsrTimeoutMs, settings.cdTimeoutMs);
    if (longestMs == 0)
        return;
    const std::int64_t deadlineUs = nowUs() + 10LL * longestMs * 1000;
    while ((uart.modemStatus() & ports::kModemDsr) == 0) {
        platform::throwIfTerminationRequested();
        if (nowUs() >= deadlineUs)
            throw platform::PlatformError(platform::code::kDeviceTimeout);
        sleepFor(uart, ports::UartWatch::ModemLines, deadlineUs);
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
    ports::Uart& uart = chosenUart();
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
    releaseUart();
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
    ports::Uart& uart = uartFor(port);
    if (std::exchange(channel.escAfterByte, false))
        return WaitResult::Esc;
    for (;;) {
        platform::throwIfTerminationRequested();
        // The keys are looked at whether or not a byte is ready: a device that sends without
        // pause must not keep Esc from ending the upload for longer than one byte. Beside a
        // ready byte only an Esc is taken (with the keys before it, which a wait would have
        // thrown away); other keys wait for a pass that finds no byte, as they would have.
        if (uart.byteReady()) {
            channel.escAfterByte = screen::Console::takeKeysThroughEsc();
            return WaitResult::ByteReady;
        }
        const std::string key = screen::Console::pollKey();
        if (key == "\x1b")
            return WaitResult::Esc;
        if (silentAtUs >= 0 && nowUs() >= silentAtUs)
            return WaitResult::Silent;
        if (key.empty())
            sleepFor(uart, ports::UartWatch::ReceivedByte, silentAtUs);
    }
}

std::int64_t stallTimeUs(const ports::LineSettings& line) {
    constexpr std::int64_t kMinimumUs = 1'000'000;
    return std::max(kMinimumUs, ports::characterTimeUs(line, 10));
}

WaitResult waitForByteKeepingKeys(std::int64_t silentAtUs) {
    ports::Uart& uart = chosenUart();
    const std::int64_t stallUs = stallTimeUs(channel.settings.line);
    const std::int64_t silentFromUs = nowUs();
    std::int64_t dsrOffFromUs = -1;
    for (;;) {
        platform::throwIfTerminationRequested();
        if (uart.byteReady())
            return WaitResult::ByteReady;
        const std::int64_t now = nowUs();
        if ((uart.modemStatus() & ports::kModemDsr) != 0)
            dsrOffFromUs = -1;
        else if (dsrOffFromUs < 0)
            dsrOffFromUs = now;
        if (dsrOffFromUs >= 0 && now - dsrOffFromUs >= stallUs)
            return WaitResult::Disconnected;
        const bool stalled = now - silentFromUs >= stallUs;
        if (stalled && screen::Console::takeKeysThroughEsc())
            return WaitResult::Esc;
        if (silentAtUs >= 0 && now >= silentAtUs)
            return WaitResult::Silent;

        // Wakes for a byte or a key, at the end of the stall time and of a DSR drop's, and
        // where the backend cannot report a change of DSR, now and then to look at it.
        platform::WaitRequest request = uart.waitHint(ports::UartWatch::ReceivedByte, now);
        const auto wakeBy = [&request](std::int64_t atUs) {
            if (atUs >= 0 && (request.wakeAtUs < 0 || atUs < request.wakeAtUs))
                request.wakeAtUs = atUs;
        };
        if (!stalled)
            wakeBy(silentFromUs + stallUs);
        if (dsrOffFromUs >= 0)
            wakeBy(dsrOffFromUs + stallUs);
        wakeBy(silentAtUs);
        const std::int64_t linesAtUs = uart.waitHint(ports::UartWatch::ModemLines, now).wakeAtUs;
        if (linesAtUs >= 0)
            wakeBy(std::max(linesAtUs, now + kDsrLookUs));
        screen::Console::idle(request);
    }
}

void idleFor(ports::UartWatch watch, std::int64_t wakeAtUs) {
    sleepFor(chosenUart(), watch, wakeAtUs);
}

void takeLastBytes(const std::function<void(std::uint8_t)>& keep) {
    // Quiet for a few characters' time, and at least long enough for a byte to cross a USB
    // adapter's latency timer or a network port: the byte owed for the last rise of RTS may
    // still be on its way. Bounded in all, for a device that never stops.
    constexpr std::int64_t kQuietMinimumUs = 50'000;
    constexpr std::int64_t kLongestUs = 1'000'000;
    constexpr int kMostBytes = 64 * 1024;
    if (!held.uart)
        return;
    ports::Uart& uart = *held.uart;
    const std::int64_t quietUs =
        std::max(kQuietMinimumUs, ports::characterTimeUs(channel.settings.line, 3));
    const std::int64_t endUs = nowUs() + kLongestUs;
    std::int64_t quietFromUs = nowUs();
    for (int taken = 0; taken < kMostBytes;) {
        if (uart.byteReady()) {
            keep(uart.readByte());
            ++taken;
            quietFromUs = nowUs();
            continue;
        }
        const std::int64_t now = nowUs();
        const std::int64_t untilUs = std::min(endUs, quietFromUs + quietUs);
        if (now >= untilUs)
            return;
        platform::WaitRequest request = uart.waitHint(ports::UartWatch::ReceivedByte, now);
        if (request.wakeAtUs < 0 || request.wakeAtUs > untilUs)
            request.wakeAtUs = untilUs;
        platform::sleepFor(request);
    }
}

} // namespace devlink::SerialPort
