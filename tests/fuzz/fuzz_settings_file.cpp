// The settings file on any bytes: read without fault, written back as the same record once read,
// and a record of choices the setup screen offers always a line the channel opens.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "link/channel_settings.h"
#include "params/comm_parameters.h"
#include "params/settings_file.h"
#include "platform/platform_error.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The record is rebuilt from the parameters, not taken from the file, so comparing two of these
// texts compares what two loads understood.
std::string recordText(params::CommParameters& parameters) {
    const auto record = params::settingsRecord(parameters);
    return std::string(record.begin(), record.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made on the first input and kept, so each later input overwrites the same file.
    static const std::string path = (fuzzing::scratchFolder() / "VOKITRA.DAT").string();
    fuzzing::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
    params::ParameterSet set;
    // A refused file is a valid outcome and ends the run; the checks below hold only for files
    // that load.
    if (!params::loadExistingSettings(set.commParameters, path))
        return 0;
    const std::string first = recordText(set.commParameters);
    // The size is compared first, since substr(22) throws on a text shorter than 22 bytes. 22
    // bytes of settings and the two of CR LF make the 24.
    if (first.size() != params::kSettingsRecordSize || first.substr(22) != "\r\n")
        fail("a record that is not 24 bytes ending in CR LF");
    fuzzing::writeFile(path, first);
    // Cleared so that the second load cannot match through values left by the first.
    set.commParameters = params::CommParameters{};
    if (!params::loadExistingSettings(set.commParameters, path) ||
        recordText(set.commParameters) != first)
        fail("a record read and written back reads differently");

    params::buildParameterTables(set);
    bool choices = true;
    // Entries are read from 1. A single index of 0 leaves the input out of the line check below.
    for (int p = 1; p <= params::kParameterCount; ++p)
        choices = choices && set.currentChoices.entries[static_cast<std::size_t>(p)].index != 0;
    params::composeLineSpec(set.commParameters);
    const auto& settings = set.commParameters;
    if (!choices || (settings.dataBits == "8" && settings.parity.substr(0, 1) != "N"))
        return 0;
    try {
        const auto channel = devlink::parseChannelText(settings.lineSpec + ",RS");
        // A setting is its choice with the blanks around it left out.
        const auto plain = [](const std::string& s) {
            return params::trimLeft(params::trimRight(s));
        };
        // Numbers are compared as text, so a baud rate of " 9600 " matches 9600 but "09600" would
        // not.
        if (std::to_string(channel.line.baud) != plain(settings.baudRate) ||
            std::to_string(channel.line.dataBits) != plain(settings.dataBits) ||
            std::to_string(channel.line.stopBits) != plain(settings.stopBits) ||
            static_cast<char>(channel.line.parity) != settings.parity[0])
            fail("the channel opens with other settings than the file's");
    } catch (const platform::PlatformError&) {
        fail("settings of the setup screen's choices that the channel refuses");
    }
    return 0;
}
