// The time a line's characters take, and its SPEED,PARITY,BITS,STOP text read and written.
#include "ports/line_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace ports {

namespace {

// These are the values of Parity's enumerators, and parityOfLetter casts a letter found here
// straight to Parity. A new parity has to be added in both places.
constexpr std::string_view kParityLetters = "NOEMS";

std::optional<int> decimal(std::string_view text) {
    // The digit test comes first because from_chars would accept a leading minus sign.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too large: 2147483648 does not fit a 32-bit int and gives nothing.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Parity> parityOfLetter(std::string_view text) {
    if (text.size() != 1)
        return std::nullopt;
    const char letter =
        text[0] >= 'a' && text[0] <= 'z' ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
    if (kParityLetters.find(letter) == std::string_view::npos)
        return std::nullopt;
    return static_cast<Parity>(letter);
}

} // namespace

int bitsPerCharacter(const LineSettings& line) {
    // The default line of 7 data bits, even parity and 2 stop bits gives 1 + 7 + 1 + 2 = 11.
    return 1 + line.dataBits + (line.parity == Parity::None ? 0 : 1) + line.stopBits;
}

std::int64_t characterTimeUs(const LineSettings& line, std::int64_t count) {
    // A speed of 0 or less counts as 1, which keeps the division below from dividing by zero.
    const std::int64_t baud = std::max(line.baud, 1);
    // Adding baud - 1 rounds up: 11 bits at 9600 take 1145.83, so 1146. The whole count is rounded
    // once, so ten characters take 11459, not 11460.
    return (count * bitsPerCharacter(line) * 1'000'000 + baud - 1) / baud;
}

std::string lineSettingsText(const LineSettings& line) {
    return std::to_string(line.baud) + "," + static_cast<char>(line.parity) + "," +
           std::to_string(line.dataBits) + "," + std::to_string(line.stopBits);
}

LineReading readLineFields(std::span<const std::string_view> fields) {
    // The fields are read in order, up to the first fault: those before it hold what they say,
    // so that a reader can judge their values in the same order.
    LineReading reading;
    const auto stopAt = [&reading](LineFault fault) {
        reading.fault = fault;
        return reading;
    };
    // Tested before any field is read, so the indexes 0 to 3 below are within the span.
    if (fields.size() != 4)
        return stopAt(LineFault::FieldCount);
    const auto speed = decimal(fields[0]);
    if (!speed)
        return stopAt(LineFault::Speed);
    reading.line.baud = *speed;
    const auto parity = parityOfLetter(fields[1]);
    if (!parity)
        return stopAt(LineFault::Parity);
    reading.line.parity = *parity;
    const auto dataBits = decimal(fields[2]);
    if (!dataBits)
        return stopAt(LineFault::DataBits);
    reading.line.dataBits = *dataBits;
    const auto stopBits = decimal(fields[3]);
    if (!stopBits)
        return stopAt(LineFault::StopBits);
    reading.line.stopBits = *stopBits;
    return reading;
}

LineReading readLineText(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        // Without a further comma the count is npos and the rest of the text becomes the last
        // field. Empty fields are kept: "9600,,7,2" has four and faults at the parity, while a
        // trailing comma adds a fifth and faults the count.
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return readLineFields(fields);
}

} // namespace ports
