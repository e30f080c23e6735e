// The protocol trace: a decorator behind the Uart seam that writes every event on the line of
// whatever backend it wraps, timed as the simulated collector's log is, named from the program's
// side.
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
    // failure, when it cannot be opened. program (the program and its version) heads each port's
    // part of the trace.
    static std::optional<ProtocolTrace> open(const std::string& path, std::string_view program,
                                             std::string& failure);

    // The line that opens a port's part: the program, the port and the units.
    void writeHeader(std::string_view target);

    // The event at nowUs, with the gap since the line before.
    void write(std::int64_t nowUs, std::string_view event);

private:
    ProtocolTrace(LineLog log, std::string_view program)
        : log_(std::move(log)), program_(program) {}

    LineLog log_;
    std::string program_;
    std::int64_t lastUs_ = -1;
};

// The backend with every call that reaches the line traced into trace, which outlives it: each
// byte sent and received, each change of DTR and RTS written and of DSR and CTS read (marked as
// assumed where the backend has no modem lines to read), each setting programmed. The header and
// a line "taken TARGET" open its part of the trace and "released" ends it. Times are clock's, in
// milliseconds.
std::unique_ptr<Uart> traceUart(std::unique_ptr<Uart> backend, std::string_view target,
                                MicrosClock clock, ProtocolTrace& trace);

// What a trace line shows of a byte after its hex: the character in quotes when it is printable
// ASCII, the ASCII name of a control character, nothing above 7F.
std::string byteGlyph(std::uint8_t byte);

} // namespace ports
