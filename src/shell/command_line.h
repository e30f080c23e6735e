// The program's command line: which command runs, with which devices and options.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

enum class Command { FullScreen, Upload, Clear, ListPorts, Help, Version };

struct CommandLine {
    Command command = Command::FullScreen;
    // The described command-line tail, read by the /B test: every word that is not an option or an
    // option's value, each preceded by one blank.
    std::string tail;
    std::array<std::optional<std::string>, 2> comDevice; // --com1 DEV, --com2 DEV
    std::optional<std::string> logFile;                  // --log FILE
    // upload and clear only
    std::optional<int> port;           // --port COM1|COM2 -> 1 or 2
    std::optional<std::string> output; // -o FILE; "-" is standard output
    bool clearAfter = false;           // --clear-after
    double stallTimeoutSeconds = 30;   // --stall-timeout S (positive, at most a day)
    bool quiet = false;                // --quiet
    bool yes = false;                  // --yes
    // Set when the words are not a valid command line: the message for standard error (status 2),
    // without the program's name; the usage text follows it there.
    std::optional<std::string> usageError;
};

// Reads the words after the program's name. Only words beginning with "--" are options (a lone
// "--" ends them); "upload" or "clear" as the first word names a screenless command, which takes
// every word after it as its own.
CommandLine parseCommandLine(std::span<const std::string_view> words);

// The --help text; a usage error prints it to standard error too.
std::string_view usageText();

} // namespace shell
