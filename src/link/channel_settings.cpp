// The serial channel's text, read field by field; whatever the channel would refuse is error 64.
#include "link/channel_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform_error.h"

namespace devlink {

namespace {

// Turns a serial channel's text into ChannelSettings. The parser checks the port prefix, cuts the
// rest at its commas, gives at most four fields to the ports line reader and applies each later
// field as an option, in the order written. A refusal found here goes through reject, which
// throws, so the caller gets complete settings or none. Whether CTS was given travels beside the
// settings, because its default depends on RS, which may come later in the text.
constexpr std::array kBaudRates{75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200};

struct NumberRange {
    int least;
    int most;
};
constexpr NumberRange kTimeoutRange{0, 65535};
constexpr NumberRange kBufferRange{1, 32767};

[[noreturn]] void reject(std::string_view why) {
    throw platform::PlatformError(platform::code::kBadFileName, std::string(why));
}

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Strips spaces only; a tab stays in the field and makes a number or an option key fail.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The fields are views into the caller's text, which must outlive them. There is at least one
// field, and a trailing comma adds an empty last one, which is refused when it falls among the
// options.
std::vector<std::string_view> splitAtCommas(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        fields.push_back(trimmed(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

// Decimal digits only: a sign, a blank inside or anything else is not a number here.
std::optional<int> decimal(std::string_view text, NumberRange range) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits for an int come back as an error, so 99999999999 is refused without its
    // value being compared.
    if (error != std::errc{} || end != text.data() + text.size() || value < range.least ||
        value > range.most)
        return std::nullopt;
    return value;
}

int requiredNumber(std::string_view text, NumberRange range, std::string_view what) {
    const auto value = decimal(text, range);
    if (!value)
        reject(what);
    return *value;
}

// The first two characters, in either case, are the key and the trimmed rest is its value: "cs
// 500" sets the CTS time-out to 500. An option given twice keeps the later value.
void applyOption(std::string_view option, ChannelSettings& settings, bool& ctsGiven) {
    if (option.size() < 2)
        reject("option");
    const std::string key{upper(option[0]), upper(option[1])};
    const std::string_view tail = trimmed(option.substr(2));
    // A watched line's option without a number means the line is not watched.
    const auto timeout = [&] {
        return tail.empty() ? 0 : requiredNumber(tail, kTimeoutRange, key);
    };
    // RS takes no value: "RS5" fails this test, matches no other key and is refused at the end.
    if (key == "RS" && tail.empty()) {
        settings.raiseRts = false;
    } else if (key == "CS") {
        settings.ctsTimeoutMs = timeout();
        ctsGiven = true;
    } else if (key == "DS") {
        settings.dsrTimeoutMs = timeout();
    } else if (key == "CD") {
        settings.cdTimeoutMs = timeout();
    } else if (key == "TB") {
        // A buffer size has no bare form: "TB" alone is refused, as is 0.
        settings.transmitBufferBytes = requiredNumber(tail, kBufferRange, key);
    } else if (key == "RB") {
        settings.receiveBufferBytes = requiredNumber(tail, kBufferRange, key);
    } else {
        reject("option");
    }
}

} // namespace

// A text shorter than four characters compares unequal and gives Com2.
Port portOf(std::string_view lineSpec) {
    return lineSpec.substr(0, 4) == "COM1" ? Port::Com1 : Port::Com2;
}

ChannelSettings parseChannelText(std::string_view text) {
    ChannelSettings settings;
    // The length is tested first, so the indexing after it stays inside the text.
    if (text.size() < 5 || upper(text[0]) != 'C' || upper(text[1]) != 'O' ||
        upper(text[2]) != 'M' || (text[3] != '1' && text[3] != '2') || text[4] != ':')
        reject("port");
    settings.port = text[3] == '1' ? Port::Com1 : Port::Com2;

    const auto fields = splitAtCommas(text.substr(5));
    // The split may yield a single field, and first(4) on fewer than four elements is undefined,
    // hence the min.
    const ports::LineReading reading =
        ports::readLineFields(std::span(fields).first(std::min<std::size_t>(fields.size(), 4)));
    // Each field is refused for how it is written or for its value, the first field first.
    const ports::LineSettings& line = reading.line;
    const auto faultAt = [&reading](ports::LineFault field) { return reading.fault == field; };
    if (faultAt(ports::LineFault::FieldCount))
        reject("line settings");
    if (faultAt(ports::LineFault::Speed) ||
        std::find(kBaudRates.begin(), kBaudRates.end(), line.baud) == kBaudRates.end())
        reject("baud rate");
    if (faultAt(ports::LineFault::Parity))
        reject("parity");
    if (faultAt(ports::LineFault::DataBits) || line.dataBits < 5 || line.dataBits > 8)
        reject("data bits");
    if (faultAt(ports::LineFault::StopBits) || (line.stopBits != 1 && line.stopBits != 2))
        reject("stop bits");
    settings.line = line;
    // Tested after the single fields, so an eight-bit frame with parity and a bad stop count is
    // refused for its stop bits.
    if (settings.line.dataBits == 8 && settings.line.parity != ports::Parity::None)
        reject("parity with 8 data bits");

    bool ctsGiven = false;
    for (std::size_t i = 4; i < fields.size(); ++i)
        applyOption(fields[i], settings, ctsGiven);
    // Decided only after the whole option list is read: RS alone gives 0, while "CS500,RS" keeps
    // 500. A bare CS counts as given and keeps its 0.
    if (!ctsGiven)
        settings.ctsTimeoutMs = settings.raiseRts ? 1000 : 0;
    return settings;
}

} // namespace devlink
