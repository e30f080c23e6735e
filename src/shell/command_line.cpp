// The one parser of the program's command line, and its usage text.
#include "shell/command_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "params/comm_parameters.h"
#include "platform/option_words.h"
#include "ports/line_settings.h"
#include "ports/uart.h"

namespace shell {

namespace {

// Turns the argument words into one CommandLine record, without printing or exiting.
// parseCommandLine picks the command, and with it the scope, then looks each option word up in
// kOptions, settles its value and hands both to apply, which checks and stores it. Errors travel
// back as text: apply returns a message, and parseCommandLine puts it in usageError and stops at
// the first one. Fields set before that stay filled, so a caller has to look at usageError before
// it uses the rest. Words that are not options collect in the tail, for the full-screen program
// only.
enum class Option {
    Com1,
    Com2,
    Log,
    ListPorts,
    Help,
    Version,
    Port,
    Output,
    ClearAfter,
    StallTimeout,
    Quiet,
    Yes,
    Trace,
    WaitDevice,
    Line,
    Terminator
};

// Where an option may stand: the full-screen program's words, or after "upload" / "clear".
enum Scope : std::uint8_t { kFullScreen = 1, kUpload = 2, kClear = 4 };

// takesValue decides whether the parser may use up a second word; scopes is a set of Scope bits,
// so one entry can belong to several commands.
struct OptionEntry {
    std::string_view name;
    Option option;
    bool takesValue;
    std::uint8_t scopes;
};

constexpr std::uint8_t kEverywhere = kFullScreen | kUpload | kClear;

constexpr std::array kOptions{
    OptionEntry{"--com1", Option::Com1, true, kEverywhere},
    OptionEntry{"--com2", Option::Com2, true, kEverywhere},
    OptionEntry{"--log", Option::Log, true, kEverywhere},
    OptionEntry{"--help", Option::Help, false, kEverywhere},
    OptionEntry{"-h", Option::Help, false, kEverywhere},
    OptionEntry{"--list-ports", Option::ListPorts, false, kFullScreen},
    OptionEntry{"--version", Option::Version, false, kFullScreen},
    OptionEntry{"-V", Option::Version, false, kFullScreen},
    OptionEntry{"--port", Option::Port, true, kUpload | kClear},
    OptionEntry{"-o", Option::Output, true, kUpload},
    OptionEntry{"--clear-after", Option::ClearAfter, false, kUpload},
    OptionEntry{"--stall-timeout", Option::StallTimeout, true, kUpload | kClear},
    OptionEntry{"--quiet", Option::Quiet, false, kUpload},
    OptionEntry{"--yes", Option::Yes, false, kClear},
    OptionEntry{"--trace", Option::Trace, true, kEverywhere},
    OptionEntry{"--wait-device", Option::WaitDevice, true, kUpload | kClear},
    OptionEntry{"--line", Option::Line, true, kUpload | kClear},
    OptionEntry{"--terminator", Option::Terminator, true, kUpload | kClear},
};

// The longest silence or wait for a device a screenless command may be told to sit out: a day.
// Longer is no use to anyone, and the waits add the limit to the clock in microseconds.
constexpr double kLongestWaitSeconds = 86'400;

// The screenless commands, which a first word names.
constexpr std::array<std::string_view, 2> kCommandNames{"upload", "clear"};

// A misspelt command is this many edits or fewer from the command's name.
constexpr std::size_t kLargestMisspelling = 2;

const OptionEntry* findOption(std::string_view word) {
    const auto* found = std::find_if(kOptions.begin(), kOptions.end(),
                                     [word](const OptionEntry& e) { return e.name == word; });
    return found == kOptions.end() ? nullptr : found;
}

std::string upperCase(std::string_view value) {
    std::string upper(value);
    // toupper is undefined for most negative values and plain char may be signed, hence the cast
    // to unsigned char first.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The edits that turn one word into the other, letters compared without case: a letter put in,
// left out or changed, or two neighbours swapped ("uplaod" is one from "upload").
std::size_t editDistance(std::string_view a, std::string_view b) {
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    // Three rows of the table: the one before the last, the last, and the one being filled.
    std::vector<std::size_t> older(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            row[j] = std::min(
                {last[j] + 1, row[j - 1] + 1, last[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                row[j] = std::min(row[j], older[j - 2] + 1);
        }
        std::swap(older, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

// The command a first word of letters alone comes close to without being it; words with other
// characters (x/by, upload.dat) are the tail's.
std::optional<std::string_view> meantCommand(std::string_view word) {
    const bool lettersOnly = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0 &&
               static_cast<unsigned char>(c) < 0x80;
    });
    if (!lettersOnly)
        return std::nullopt;
    for (const std::string_view command : kCommandNames)
        if (word != command && editDistance(word, command) <= kLargestMisspelling)
            return command;
    return std::nullopt;
}

std::optional<int> portNumber(std::string_view value) {
    const std::string upper = upperCase(value);
    if (upper == "COM1")
        return 1;
    if (upper == "COM2")
        return 2;
    return std::nullopt;
}

// Plain decimal notation only: no sign, blank, hex or word. strtod reads the number rather than
// from_chars, whose floating-point parser alone would link the maths library into the program.
std::optional<double> positiveSeconds(std::string_view value) {
    constexpr std::string_view kDigits = "0123456789";
    // Bars what strtod itself would take: leading blanks and signs, inf, nan, and hex, as x is not
    // in the set. The exponent letters and signs stay allowed, so 1.5e2 reads as 150.
    if (value.empty() ||
        (kDigits.find(value.front()) == std::string_view::npos && value.front() != '.') ||
        value.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return std::nullopt;
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string text(value);
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The end test refuses leftovers, as in 1e or 5-3, where strtod stops early. 1e999 overflows
    // to infinity and fails isfinite; 0 fails the last test.
    if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

// SPEED,PARITY,BITS,STOP, each one of the setup screen's choices, and no parity with 8 data bits
// as the setup screen has it.
std::optional<std::string> readLineChoice(std::string_view value, LineChoice& choice) {
    const std::string error = "--line takes SPEED,PARITY,BITS,STOP as the setup screen offers "
                              "them (such as 9600,E,7,2), not " +
                              std::string(value);
    const std::string text = upperCase(value);
    const ports::LineReading reading = ports::readLineText(text);
    // Each field written as the setup screen names its choice: 9600, not 09600.
    if (reading.fault != ports::LineFault::None || ports::lineSettingsText(reading.line) != text)
        return error;
    const ports::LineSettings& settings = reading.line;
    choice = LineChoice{std::to_string(settings.baud),
                        std::string(1, static_cast<char>(settings.parity)),
                        std::to_string(settings.dataBits), std::to_string(settings.stopBits)};
    if (!params::isChoice(params::kBaudRate, choice.baudRate) ||
        !params::isChoice(params::kParity, choice.parity) ||
        !params::isChoice(params::kDataBits, choice.dataBits) ||
        !params::isChoice(params::kStopBits, choice.stopBits))
        return error;
    if (choice.dataBits == "8" && choice.parity != "N")
        return "--line: 8 data bits leave no room for a parity bit; give parity N, not " +
               std::string(value);
    return std::nullopt;
}

// Stores one option's effect; returns the usage error it makes, if any.
std::optional<std::string> apply(CommandLine& line, const OptionEntry& entry,
                                 std::string_view value) {
    switch (entry.option) {
    case Option::Com1:
    case Option::Com2:
        // A device written wrong is the command line's fault, told before anything starts.
        if (const auto fault = ports::targetFault(value))
            return std::string(entry.name) + " " + std::string(value) + ": " + *fault;
        line.comDevice[entry.option == Option::Com1 ? 0 : 1] = std::string(value);
        break;
    case Option::Log:
        line.logFile = std::string(value);
        break;
    case Option::Output:
        line.output = std::string(value);
        break;
    case Option::Port:
        line.port = portNumber(value);
        if (!line.port)
            return "--port takes COM1 or COM2, not " + std::string(value);
        break;
    case Option::StallTimeout:
        if (const auto seconds = positiveSeconds(value); !seconds)
            return "--stall-timeout takes a positive number of seconds, not " + std::string(value);
        else if (*seconds > kLongestWaitSeconds)
            return "--stall-timeout takes at most 86400 seconds (a day), not " + std::string(value);
        else
            line.stallTimeoutSeconds = *seconds;
        break;
    case Option::WaitDevice:
        if (const auto seconds = positiveSeconds(value); seconds && *seconds <= kLongestWaitSeconds)
            line.waitDeviceSeconds = *seconds;
        else
            return "--wait-device takes a positive number of seconds up to a day, not " +
                   std::string(value);
        break;
    case Option::Line: {
        LineChoice choice;
        if (auto error = readLineChoice(value, choice))
            return error;
        line.lineChoice = std::move(choice);
        break;
    }
    case Option::Terminator:
        line.terminator = upperCase(value);
        if (!params::isChoice(params::kRecordTerminator, *line.terminator))
            return "--terminator takes LF, CR, TAB or ETX, not " + std::string(value);
        break;
    case Option::Trace:
        line.traceFile = std::string(value);
        break;
    case Option::ClearAfter:
        line.clearAfter = true;
        break;
    case Option::Quiet:
        line.quiet = true;
        break;
    case Option::Yes:
        line.yes = true;
        break;
    case Option::Help:
    case Option::ListPorts:
    case Option::Version:
        // The first of the printing options decides; any later one is only a repetition.
        if (line.command == Command::FullScreen || line.command == Command::Upload ||
            line.command == Command::Clear)
            line.command = entry.option == Option::Help        ? Command::Help
                           : entry.option == Option::ListPorts ? Command::ListPorts
                                                               : Command::Version;
        break;
    }
    return std::nullopt;
}

} // namespace

namespace {

// The words as they stand, the first word's spelling aside.
CommandLine readWords(std::span<const std::string_view> words) {
    CommandLine line;
    std::uint8_t scope = kFullScreen;
    if (!words.empty() && (words[0] == kCommandNames[0] || words[0] == kCommandNames[1])) {
        line.command = words[0] == kCommandNames[0] ? Command::Upload : Command::Clear;
        scope = words[0] == kCommandNames[0] ? kUpload : kClear;
        words = words.subspan(1);
    }
    const std::string_view commandName = scope == kUpload ? "upload" : "clear";

    bool optionsEnded = false;
    for (platform::OptionWords reader(words); !reader.done();) {
        const std::string_view word = reader.word();
        // Beside the "--" words only -h and -V are options; every other single-dash word is the
        // tail's, as the /B test has always read it.
        const OptionEntry* shortEntry = word.starts_with("--") ? nullptr : findOption(word);
        const bool shortOption = shortEntry != nullptr && (shortEntry->scopes & scope) != 0;
        const bool looksLikeOption =
            scope == kFullScreen ? word.starts_with("--") || shortOption : true;
        if (optionsEnded || !looksLikeOption) {
            line.tail += " ";
            line.tail += reader.skip();
            continue;
        }
        if (word == "--" && scope == kFullScreen) {
            optionsEnded = true;
            reader.skip();
            continue;
        }
        const OptionEntry* entry = findOption(reader.name());
        if (entry == nullptr || (entry->scopes & scope) == 0) {
            if (scope == kFullScreen)
                line.usageError = "unknown option " + std::string(word);
            else
                line.usageError = std::string(commandName) + ": unknown word " + std::string(word);
            return line;
        }
        std::string_view value;
        if (auto fault = reader.take(entry->takesValue, value)) {
            line.usageError = std::move(*fault);
            return line;
        }
        if (auto error = apply(line, *entry, value)) {
            line.usageError = std::move(*error);
            return line;
        }
    }
    if (line.command == Command::Clear && !line.yes)
        line.usageError = "clear erases the collector's memory: confirm it with --yes";
    if (line.command == Command::Upload && line.clearAfter && !line.output)
        line.usageError = "--clear-after erases the collector's memory, so the records must be "
                          "kept: name a file with -o FILE (or -o - for standard output)";
    return line;
}

} // namespace

CommandLine parseCommandLine(std::span<const std::string_view> words) {
    CommandLine line = readWords(words);
    // A misspelt command makes its own options unknown ones: it is the fault to name. --help
    // and --version still print, whatever the first word is.
    const auto meant = words.empty() ? std::nullopt : meantCommand(words[0]);
    if (meant && (line.usageError || line.command == Command::FullScreen))
        line.usageError = "unknown command '" + std::string(words[0]) + "'; did you mean '" +
                          std::string(*meant) + "'?";
    return line;
}

std::string_view usageText() {
    return R"(Usage:
  vokitra [--com1 DEV] [--com2 DEV] [--log FILE] [--trace FILE] [/B]
  vokitra upload [--port COM1|COM2] [--com1 DEV] [--com2 DEV] [--line SPEED,PARITY,BITS,STOP] [--terminator LF|CR|TAB|ETX] [-o FILE|-] [--clear-after] [--stall-timeout S] [--wait-device S] [--quiet] [--log FILE] [--trace FILE]
  vokitra clear --yes [--port COM1|COM2] [--com1 DEV] [--com2 DEV] [--line SPEED,PARITY,BITS,STOP] [--terminator LF|CR|TAB|ETX] [--stall-timeout S] [--wait-device S] [--log FILE] [--trace FILE]
  vokitra --list-ports | --help | -h | --version | -V

Without a command the full-screen program runs; /B anywhere in its words gives the
alternative colours. An option's value is the next word or follows an "=" in the same word
(--com1=/dev/ttyUSB0). A usage error names its fault in one line, before anything starts.

  --com1 DEV, --com2 DEV  the device behind COM1 or COM2 for this run (beats VOKITRA_COM1,
                          VOKITRA_COM2): a device path such as /dev/ttyUSB0 or a
                          /dev/serial/by-id/ name, sim:FILE[?key=value&...] for the simulated
                          collector, or rfc2217://HOST:PORT for a network port
  --log FILE              append a diagnostics log to FILE (or set VOKITRA_LOG)
  --trace FILE            append a protocol trace to FILE (or set VOKITRA_TRACE): every byte,
                          line change and setting on the line, timed
  --list-ports            list the machine's serial devices and exit
  --help, -h              show this text and exit
  --version, -V           show the program's version and exit

upload: receive the collector's records without a screen.
  --port COM1|COM2        the port to use
  --line SPEED,PARITY,BITS,STOP
                          the line, one of the setup screen's choices each (such as 9600,E,7,2;
                          8 data bits take parity N), in place of VOKITRA.DAT's
  --terminator LF|CR|TAB|ETX
                          the record terminator, in place of VOKITRA.DAT's
  -o FILE|-               where the records go; - is standard output. A collector with no
                          records sends EOT alone: then no file is kept
  --clear-after           clear the collector's memory after a complete upload of records
  --stall-timeout S       give up when the device is silent for S seconds (default 30,
                          at most 86400)
  --wait-device S         when the collector does not answer, try again until S seconds have
                          passed (a cradle whose adapter is there before the collector is)
  --quiet                 no progress on standard error

clear: erase the collector's memory without a screen; --yes confirms it. --port, --line,
  --terminator, --stall-timeout and --wait-device as for upload.

Exit status:
  0             complete (EOT received and file synced, or no records and no file; for
                clear, the collector answered)
  1             any other error
  2             usage
  3             device not detected (no DSR in 4 s, or in --wait-device seconds)
  4             disconnected (DSR lost)
  5             device fell silent for --stall-timeout seconds (default 30)
  128 + signal  when killed by SIGTERM/SIGINT/SIGHUP
)";
}

} // namespace shell
