// The program's command line: which command runs, with which devices and options.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

enum class Command { FullScreen, Upload, Clear, ListPorts, Help, Version };

// The line as --line names it, each field by the plain name of its setup-screen choice.
struct LineChoice {
    std::string baudRate; // "9600"
    std::string parity;   // "E", "O", "M", "S" or "N"
    std::string dataBits; // "7"
    std::string stopBits; // "2"
    friend bool operator==(const LineChoice&, const LineChoice&) = default;
};

struct CommandLine {
    Command command = Command::FullScreen;
    // The described command-line tail, read by the /B test: every word that is not an option or an
    // option's value, each preceded by one blank.
    std::string tail;
    std::array<std::optional<std::string>, 2> comDevice; // --com1 DEV, --com2 DEV
    std::optional<std::string> logFile;                  // --log FILE
    std::optional<std::string> traceFile;                // --trace FILE
    // upload and clear only
    std::optional<int> port;                 // --port COM1|COM2 -> 1 or 2
    std::optional<std::string> output;       // -o FILE; "-" is standard output
    bool clearAfter = false;                 // --clear-after
    double stallTimeoutSeconds = 30;         // --stall-timeout S (positive, at most a day)
    std::optional<double> waitDeviceSeconds; // --wait-device S (positive, at most a day)
    std::optional<LineChoice> lineChoice;    // --line SPEED,PARITY,BITS,STOP
    std::optional<std::string> terminator;   // --terminator LF|CR|TAB|ETX
    bool quiet = false;                      // --quiet
    bool yes = false;                        // --yes
    // Set when the words are not a valid command line: the one-line fault for standard error
    // (status 2), without the program's name.
    std::optional<std::string> usageError;

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Reads the words after the program's name. Only words beginning with "--" are options (a lone
// "--" ends them), and an option's value is the next word or follows an "=" in the same word;
// "upload" or "clear" as the first word names a screenless command, which takes every word after
// it as its own.
CommandLine parseCommandLine(std::span<const std::string_view> words);

// The --help text.
std::string_view usageText();

} // namespace shell
