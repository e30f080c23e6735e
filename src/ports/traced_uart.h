// The protocol trace: a decorator behind the Uart seam that writes every event on the line of
// whatever backend it wraps, in the simulated collector's log format.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ports/line_log.h"
#include "ports/uart.h"

namespace ports {

// The trace file of a run: ports taken one after another write into the same file, and the gap
// each line shows runs across them.
class ProtocolTrace {
public:
    // Opens path for appending (created when absent); nothing, with the system's reason in
    // failure, when it cannot be opened.
    static std::optional<ProtocolTrace> open(const std::string& path, std::string& failure);

    // The event at nowUs, with the gap since the line before.
    void write(std::int64_t nowUs, std::string_view event);

private:
    explicit ProtocolTrace(LineLog log) : log_(std::move(log)) {}

    LineLog log_;
    std::int64_t lastUs_ = -1;
};

// The backend with every call that reaches the line traced into trace, which outlives it: each
// byte sent and taken, each change of DTR and RTS written and of DSR and CTS read, each setting
// programmed. A line "taken TARGET" opens its part of the trace and "released" ends it. Times are
// clock's, in milliseconds.
std::unique_ptr<Uart> traceUart(std::unique_ptr<Uart> backend, std::string_view target,
                                MicrosClock clock, ProtocolTrace& trace);

// What a trace line shows of a byte after its hex: the character in quotes when it is printable
// ASCII, the ASCII name of a control character, nothing above 7F.
std::string byteGlyph(std::uint8_t byte);

} // namespace ports
