// A serial line's speed and frame: the time its characters take, and its SPEED,PARITY,BITS,STOP
// text, read and written in one place for both programs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ports {

enum class Parity : char { None = 'N', Odd = 'O', Even = 'E', Mark = 'M', Space = 'S' };

struct LineSettings {
    int baud = 9600;
    int dataBits = 7;
    Parity parity = Parity::Even;
    int stopBits = 2;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The bits one character takes on the line: the start bit, the data bits, the parity bit unless
// there is none, and the stop bits.
int bitsPerCharacter(const LineSettings& line);

// The time count characters take on the line, in microseconds, rounded up so that a byte paced by
// it is never early.
std::int64_t characterTimeUs(const LineSettings& line, std::int64_t count = 1);

// "9600,E,7,2": speed, parity, data bits and stop bits, as the logs and the trace write a line.
std::string lineSettingsText(const LineSettings& line);

// What the text of a line's settings can be faulted for: not four fields, or the first field
// that is not written as that field is.
enum class LineFault { None, FieldCount, Speed, Parity, DataBits, StopBits };

struct LineReading {
    LineSettings line;
    LineFault fault = LineFault::None;
};

// SPEED,PARITY,BITS,STOP read from its four fields, in that order: the numbers in decimal digits
// alone (no sign or blank), the parity one letter of N, O, E, M and S in either case. Which
// speeds and frames may be used is the reader's own to say; this reads only how they are written.
// The fields before a fault are read into the settings; the one at it and those after are not.
LineReading readLineFields(std::span<const std::string_view> fields);

// The same from the text, its fields parted at the commas and taken as they stand.
LineReading readLineText(std::string_view text);

} // namespace ports
