// The one parser of the program's command line, and its usage text.
#include "shell/command_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace shell {

namespace {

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
    Yes
};

// Where an option may stand: the full-screen program's words, or after "upload" / "clear".
enum Scope : std::uint8_t { kFullScreen = 1, kUpload = 2, kClear = 4 };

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
    OptionEntry{"--list-ports", Option::ListPorts, false, kFullScreen},
    OptionEntry{"--version", Option::Version, false, kFullScreen},
    OptionEntry{"--port", Option::Port, true, kUpload | kClear},
    OptionEntry{"-o", Option::Output, true, kUpload},
    OptionEntry{"--clear-after", Option::ClearAfter, false, kUpload},
    OptionEntry{"--stall-timeout", Option::StallTimeout, true, kUpload},
    OptionEntry{"--quiet", Option::Quiet, false, kUpload},
    OptionEntry{"--yes", Option::Yes, false, kClear},
};

const OptionEntry* findOption(std::string_view word) {
    const auto* found = std::find_if(kOptions.begin(), kOptions.end(),
                                     [word](const OptionEntry& e) { return e.name == word; });
    return found == kOptions.end() ? nullptr : found;
}

std::optional<int> portNumber(std::string_view value) {
    std::string upper(value);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "COM1")
        return 1;
    if (upper == "COM2")
        return 2;
    return std::nullopt;
}

// The longest silence a screenless upload may be told to wait out: a day. Longer is no use to
// anyone, and the waits add the limit to the clock in microseconds.
constexpr double kLongestStallSeconds = 86'400;

// Plain decimal notation only: no sign, blank, hex or word. strtod reads the number rather than
// from_chars, whose floating-point parser alone would link the maths library into the program.
std::optional<double> positiveSeconds(std::string_view value) {
    constexpr std::string_view kDigits = "0123456789";
    if (value.empty() ||
        (kDigits.find(value.front()) == std::string_view::npos && value.front() != '.') ||
        value.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return std::nullopt;
    const std::string text(value);
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

// Stores one option's effect; returns the usage error it makes, if any.
std::optional<std::string> apply(CommandLine& line, const OptionEntry& entry,
                                 std::string_view value) {
    if (entry.takesValue && value.empty())
        return std::string(entry.name) + " needs a non-empty value";
    switch (entry.option) {
    case Option::Com1:
        line.comDevice[0] = std::string(value);
        break;
    case Option::Com2:
        line.comDevice[1] = std::string(value);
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
        else if (*seconds > kLongestStallSeconds)
            return "--stall-timeout takes at most 86400 seconds (a day), not " + std::string(value);
        else
            line.stallTimeoutSeconds = *seconds;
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

CommandLine parseCommandLine(std::span<const std::string_view> words) {
    CommandLine line;
    std::size_t next = 0;
    std::uint8_t scope = kFullScreen;
    if (!words.empty() && (words[0] == "upload" || words[0] == "clear")) {
        line.command = words[0] == "upload" ? Command::Upload : Command::Clear;
        scope = words[0] == "upload" ? kUpload : kClear;
        next = 1;
    }
    const std::string_view commandName = scope == kUpload ? "upload" : "clear";

    bool optionsEnded = false;
    for (; next < words.size(); ++next) {
        const std::string_view word = words[next];
        const bool looksLikeOption = scope == kFullScreen ? word.starts_with("--") : true;
        if (optionsEnded || !looksLikeOption) {
            line.tail += " ";
            line.tail += word;
            continue;
        }
        if (word == "--" && scope == kFullScreen) {
            optionsEnded = true;
            continue;
        }
        const OptionEntry* entry = findOption(word);
        if (entry == nullptr || (entry->scopes & scope) == 0) {
            if (scope == kFullScreen)
                line.usageError = "unknown option " + std::string(word);
            else
                line.usageError = std::string(commandName) + ": unknown word " + std::string(word);
            return line;
        }
        std::string_view value;
        if (entry->takesValue) {
            if (next + 1 == words.size()) {
                line.usageError = std::string(word) + " needs a value";
                return line;
            }
            value = words[++next];
        }
        if (auto error = apply(line, *entry, value)) {
            line.usageError = std::move(*error);
            return line;
        }
    }
    if (line.command == Command::Clear && !line.yes)
        line.usageError = "clear erases the collector's memory: confirm it with --yes";
    return line;
}

std::string_view usageText() {
    return R"(Usage:
  vokitra [--com1 DEV] [--com2 DEV] [--log FILE] [/B]
  vokitra upload [--port COM1|COM2] [--com1 DEV] [--com2 DEV] [-o FILE|-] [--clear-after] [--stall-timeout S] [--quiet] [--log FILE]
  vokitra clear --yes [--port COM1|COM2] [--com1 DEV] [--com2 DEV] [--log FILE]
  vokitra --list-ports | --help | --version

Without a command the full-screen program runs; /B anywhere in its words gives the
alternative colours.

  --com1 DEV, --com2 DEV  the device behind COM1 or COM2 for this run (beats VOKITRA_COM1,
                          VOKITRA_COM2): a device path such as /dev/ttyUSB0 or a
                          /dev/serial/by-id/ name, sim:FILE[?key=value&...] for the simulated
                          collector, or rfc2217://HOST:PORT for a network port
  --log FILE              append a diagnostics log to FILE (or set VOKITRA_LOG)
  --list-ports            list the machine's serial devices and exit
  --help                  show this text and exit
  --version               show the program's version and exit

upload: receive the collector's records without a screen.
  --port COM1|COM2        the port to use
  -o FILE|-               where the records go; - is standard output
  --clear-after           clear the collector's memory after a complete upload
  --stall-timeout S       give up when the device is silent for S seconds (default 30,
                          at most 86400)
  --quiet                 no progress on standard error

clear: erase the collector's memory without a screen; --yes confirms it.

Exit status:
  0             complete (EOT received and file synced)
  1             any other error
  2             usage
  3             device not detected (no DSR in 4 s)
  4             disconnected (DSR lost)
  5             device fell silent for --stall-timeout seconds (default 30)
  128 + signal  when killed by SIGTERM/SIGINT/SIGHUP
)";
}

} // namespace shell
