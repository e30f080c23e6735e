// The command line on any words: parsed without fault, and a command line without a usage error
// holds only values the program can use: a port of COM1 or COM2, waits within a day, a terminator
// and a --line of the setup screen's choices, devices written as the ports read them, somewhere
// to keep the records before a clear, and a --line the channel opens as it says, which
// vokitra-collector's --line reads the same.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "collector/serial_line.h"
#include "link/channel_settings.h"
#include "params/comm_parameters.h"
#include "platform/platform_error.h"
#include "ports/uart.h"
#include "shell/command_line.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool withinADay(double seconds) {
    return std::isfinite(seconds) && seconds > 0 && seconds <= 86'400;
}

void checkLine(const shell::LineChoice& choice) {
    using params::isChoice;
    if (!isChoice(params::kBaudRate, choice.baudRate) ||
        !isChoice(params::kParity, choice.parity) ||
        !isChoice(params::kDataBits, choice.dataBits) ||
        !isChoice(params::kStopBits, choice.stopBits) ||
        (choice.dataBits == "8" && choice.parity != "N"))
        fail("a --line that is none of the setup screen's choices");
    const std::string text =
        choice.baudRate + "," + choice.parity + "," + choice.dataBits + "," + choice.stopBits;
    try {
        const ports::LineSettings channel = devlink::parseChannelText("COM1: " + text + ",RS").line;
        const auto collector = collector::parseLineSettings(text);
        if (!collector || !(*collector == channel))
            fail("vokitra-collector reads a --line otherwise");
        if (std::to_string(channel.baud) != choice.baudRate ||
            std::to_string(channel.dataBits) != choice.dataBits ||
            std::to_string(channel.stopBits) != choice.stopBits ||
            std::string(1, static_cast<char>(channel.parity)) != choice.parity)
            fail("the channel opens with another line than --line's");
    } catch (const platform::PlatformError&) {
        fail("a --line the channel refuses");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The words are the input's NUL-separated parts.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> words;
    for (std::size_t from = 0; from <= input.size();) {
        const std::size_t end = std::min(input.find('\0', from), input.size());
        words.push_back(input.substr(from, end - from));
        from = end + 1;
    }
    if (!words.empty() && words.back().empty())
        words.pop_back();

    const shell::CommandLine line = shell::parseCommandLine(words);
    if (line.usageError) {
        if (line.usageError->empty())
            fail("a usage error that says nothing");
        return 0;
    }
    if (line.port && *line.port != 1 && *line.port != 2)
        fail("a port other than COM1 or COM2");
    if (!withinADay(line.stallTimeoutSeconds) ||
        (line.waitDeviceSeconds && !withinADay(*line.waitDeviceSeconds)))
        fail("a wait that is not a positive time within a day");
    if (line.terminator && !params::isChoice(params::kRecordTerminator, *line.terminator))
        fail("a terminator of none of the choices");
    if (line.command == shell::Command::Clear && !line.yes)
        fail("clear without --yes");
    for (const auto& device : line.comDevice)
        if (device && (device->empty() || ports::targetFault(*device)))
            fail("a device written wrong");
    if (line.command == shell::Command::Upload && line.clearAfter && !line.output)
        fail("--clear-after with nowhere to keep the records");
    if (line.lineChoice)
        checkLine(*line.lineChoice);
    return 0;
}
