// The protocol trace: a decorator behind the Uart seam that writes every event on the line of
// whatever backend it wraps, timed as the simulated collector's log is, named from the program's
// side.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ports/uart.h"

namespace ports {

// Opens the trace file for appending (created when absent); every port opened after it is
// traced there, each part headed by a line that names program (the program and its version),
// the port and the units. Returns the system's reason when the file cannot be opened, empty on
// success. An empty path turns the trace off.
std::string startTrace(const std::string& path, std::string_view program);

bool traceActive() noexcept;

// The backend with every call that reaches the line traced: each byte sent and received, each
// change of DTR and RTS written and of DSR and CTS read (marked as assumed where the backend
// has no modem lines to read), each setting programmed. The header and a line "taken TARGET"
// open its part of the trace and "released" ends it. Times are clock's, in milliseconds.
std::unique_ptr<Uart> traceUart(std::unique_ptr<Uart> backend, std::string_view target,
                                MicrosClock clock);

// What a trace line shows of a byte after its hex: the character in quotes when it is printable
// ASCII, the ASCII name of a control character, nothing above 7F.
std::string byteGlyph(std::uint8_t byte);

} // namespace ports
