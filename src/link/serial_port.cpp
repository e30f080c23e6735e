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

namespace devlink {

namespace {

constexpr int kCom1Base = 0x3F8;
constexpr int kCom2Base = 0x2F8;

// Opening the channel empties the receiver; a device that keeps sending must not hold it there.
constexpr int kDiscardLimit = 4096;

// How often a byte wait looks at DSR when the backend can only be asked: often enough that a
// pulled cable shows soon after the stall time, seldom enough to cost nothing while waiting.
constexpr std::int64_t kDsrLookUs = 50'000;

} // namespace

void SerialPort::releaseUart() {
    if (!held_.uart)
        return;
    keys_.forgetDevice();
    held_.uart.reset();
}

ports::Uart& SerialPort::uartFor(Port port) {
    if (held_.uart && held_.port != port)
        releaseUart();
    if (!held_.uart) {
        const int com = static_cast<int>(port);
        std::string target;
        try {
            target = ports::serialPortTarget(com, namedDevices_[static_cast<std::size_t>(com - 1)]);
            held_.uart = ports::openUart(
                target, [&keys = keys_] { return keys.monotonicUs(); },
                trace_ ? &*trace_ : nullptr);
        } catch (const platform::PlatformError& e) {
            // The device's own words name a path or an address; the user chose a port.
            throw e.at("COM" + std::to_string(com));
        }
        held_.port = port;
        platform::diagnostics::line("COM" + std::to_string(static_cast<int>(port)) + ": " + target +
                                    " taken");
    }
    return *held_.uart;
}

ports::Uart& SerialPort::chosenUart() {
    return uartFor(chosenPort());
}

void SerialPort::sleepFor(ports::Uart& uart, ports::UartWatch watch, std::int64_t wakeAtUs) {
    platform::WaitRequest request = uart.waitHint(watch, nowUs());
    if (wakeAtUs >= 0 && (request.wakeAtUs < 0 || request.wakeAtUs > wakeAtUs))
        request.wakeAtUs = wakeAtUs;
    keys_.idle(request);
}

// CD has no wire of its own behind the port: a watched CD waits for DSR as well.
void SerialPort::waitForWatchedLines(ports::Uart& uart, const ChannelSettings& settings) {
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

void SerialPort::nameDevice(Port port, std::string device) {
    namedDevices_[static_cast<std::size_t>(static_cast<int>(port) - 1)] = std::move(device);
}

std::string SerialPort::traceTo(const std::string& path, std::string_view program) {
    std::string failure;
    trace_ = ports::ProtocolTrace::open(path, program, failure);
    return failure;
}

void SerialPort::selectRegisters(std::string_view lineSpec) {
    const int base = portOf(lineSpec) == Port::Com1 ? kCom1Base : kCom2Base;
    registers_ = RegisterAddresses{base, base + 4, base + 5, base + 6};
}

Port SerialPort::chosenPort() const {
    return registers_.data == kCom1Base ? Port::Com1 : Port::Com2;
}

bool SerialPort::pacedByLine(Port port) const {
    const int com = static_cast<int>(port);
    try {
        return ports::pacedByLine(
            ports::serialPortTarget(com, namedDevices_[static_cast<std::size_t>(com - 1)]));
    } catch (const platform::PlatformError&) {
        return true;
    }
}

void SerialPort::open(std::string_view lineSpecAndOptions) {
    if (channel_.open)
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
    channel_ = std::move(opening);
}

bool SerialPort::channelOpen() const {
    return channel_.open;
}

void SerialPort::closeAll() {
    channel_ = Channel{};
    releaseUart();
    platform::closeAllFiles();
}

void SerialPort::writeModemControl(std::uint8_t value) {
    chosenUart().setModemControl((value & kDtr) != 0, (value & kRts) != 0);
}

std::uint8_t SerialPort::readModemStatus() {
    return chosenUart().modemStatus();
}

std::uint8_t SerialPort::readLineStatus() {
    const bool ready = chosenUart().byteReady();
    return static_cast<std::uint8_t>(kTransmitterEmpty | (ready ? kByteReady : 0));
}

std::uint8_t SerialPort::readData() {
    return chosenUart().readByte();
}

void SerialPort::writeData(std::uint8_t byte) {
    chosenUart().writeByte(byte);
}

SerialPort::WaitResult SerialPort::waitForByteOrEsc(Port port, std::int64_t silentAtUs) {
    ports::Uart& uart = uartFor(port);
    if (std::exchange(channel_.escAfterByte, false))
        return WaitResult::Esc;
    for (;;) {
        platform::throwIfTerminationRequested();
        // The keys are looked at whether or not a byte is ready: a device that sends without
        // pause must not keep Esc from ending the upload for longer than one byte. Beside a
        // ready byte only an Esc is taken (with the keys before it, which a wait would have
        // thrown away); other keys wait for a pass that finds no byte, as they would have.
        if (uart.byteReady()) {
            channel_.escAfterByte = keys_.takeKeysThroughEsc();
            return WaitResult::ByteReady;
        }
        const std::string key = keys_.pollKey();
        if (key == "\x1b")
            return WaitResult::Esc;
        if (silentAtUs >= 0 && nowUs() >= silentAtUs)
            return WaitResult::Silent;
        if (key.empty())
            sleepFor(uart, ports::UartWatch::ReceivedByte, silentAtUs);
    }
}

std::int64_t SerialPort::stallTimeUs(const ports::LineSettings& line) {
    constexpr std::int64_t kMinimumUs = 1'000'000;
    return std::max(kMinimumUs, ports::characterTimeUs(line, 10));
}

SerialPort::WaitResult SerialPort::waitForByteKeepingKeys(std::int64_t silentAtUs) {
    ports::Uart& uart = chosenUart();
    const std::int64_t stallUs = stallTimeUs(channel_.settings.line);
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
        if (stalled && keys_.takeKeysThroughEsc())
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
        keys_.idle(request);
    }
}

void SerialPort::idleFor(ports::UartWatch watch, std::int64_t wakeAtUs) {
    sleepFor(chosenUart(), watch, wakeAtUs);
}

void SerialPort::takeLastBytes(const std::function<void(std::uint8_t)>& keep) {
    // Quiet for a few characters' time, and at least long enough for a byte to cross a USB
    // adapter's latency timer or a network port: the byte owed for the last rise of RTS may
    // still be on its way. Bounded in all, for a device that never stops.
    constexpr std::int64_t kQuietMinimumUs = 50'000;
    constexpr std::int64_t kLongestUs = 1'000'000;
    constexpr int kMostBytes = 64 * 1024;
    if (!held_.uart)
        return;
    ports::Uart& uart = *held_.uart;
    const std::int64_t quietUs =
        std::max(kQuietMinimumUs, ports::characterTimeUs(channel_.settings.line, 3));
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

} // namespace devlink
