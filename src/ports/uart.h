// The seam between the program's 8250 register operations and a real or simulated port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wait_request.h"
#include "ports/line_settings.h"

namespace ports {

// Modem status bits, as the 8250's modem-status register holds them.
inline constexpr std::uint8_t kModemCts = 0x10;
inline constexpr std::uint8_t kModemDsr = 0x20;

// What a caller waits for, so the backend can say how to sleep for it.
enum class UartWatch { ReceivedByte, ModemLines };

using MicrosClock = std::function<std::int64_t()>;

class Uart {
public:
    virtual ~Uart() = default;

    // DTR and RTS together, as one write of the modem-control register does. A network port
    // may hold the change until the next byte written or the next waitHint, keeping the order.
    virtual void setModemControl(bool dtr, bool rts) = 0;

    // CTS (0x10) and DSR (0x20) as the modem-status register shows them.
    virtual std::uint8_t modemStatus() = 0;

    // Line-status bit 0: a received byte is held.
    virtual bool byteReady() = 0;

    // Takes the held byte; when none is held, the last one again (as the data register does).
    // Bytes that arrive while one is held are kept in order, never dropped.
    virtual std::uint8_t readByte() = 0;

    // Whether modemStatus() reads the lines. A device without modem lines (a pseudo-terminal,
    // some adapters) reports DSR and CTS as up without reading anything, so that whatever is on
    // the line can be talked to.
    virtual bool readsModemLines() const noexcept { return true; }

    // Sends the byte at once.
    virtual void writeByte(std::uint8_t byte) = 0;

    // Speed and frame, as opening the serial channel programs them.
    virtual void configure(const LineSettings& settings) = 0;

    // How to sleep until what is watched may have changed: a descriptor to poll and/or a time
    // to wake at. The caller re-reads the registers after the wait.
    virtual platform::WaitRequest waitHint(UartWatch watch, std::int64_t nowUs) = 0;
};

// The machine's table of serial ports: what stands behind COM1 or COM2 (VOKITRA_COM1,
// VOKITRA_COM2; default /dev/ttyS0, /dev/ttyS1). comNumber is 1 or 2. The device named on the
// command line for this run (named, when not empty) beats the variable, which beats the default;
// a variable set but empty is error 68.
std::string serialPortTarget(int comNumber, std::string_view named = {});

class ProtocolTrace;

// Opens what a target names: "sim:..." gives the simulated collector, "rfc2217://HOST:PORT" a
// network serial port, anything else is a device path; with trace, every event on its line is
// traced there. Throws PlatformError 68 (absent) or 70 (refused, or held by another program).
std::unique_ptr<Uart> openUart(const std::string& target, MicrosClock clock,
                               ProtocolTrace* trace = nullptr);

// What is wrong with a target that names a simulated collector or a network port the way
// openUart could not read it (options it does not know, no HOST:PORT), before anything is
// opened; nullopt for a target it reads, and for every device path, which only opening it tries.
std::optional<std::string> targetFault(std::string_view target);

// Whether the device a target names sends its bytes at the line's pace: every device but the
// simulated collector without realtime=1, whose bytes are ready at once.
bool pacedByLine(std::string_view target);

// The real backend: a serial device through termios.
std::unique_ptr<Uart> openRealUart(const std::string& devicePath);

// The simulated collector; options is the text after "sim:" (PATH[?key=value&...]).
std::unique_ptr<Uart> openSimulatedCollector(std::string_view options, MicrosClock clock);

} // namespace ports
