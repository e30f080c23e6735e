// Defaults, option tables, the current choices and the line specification.
#include "params/comm_parameters.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace params {

namespace {

// One row of the option table. Only the first count slots of both arrays are filled and the rest
// are empty views, so loops have to stop at count. The two arrays run in parallel: choices[i] and
// names[i] stand for the same option.
struct ParameterDefinition {
    int count;
    std::array<std::string_view, 6> choices; // display form
    std::array<std::string_view, 6> names;   // plain names the values are matched against
    std::string_view defaultValue;
    // Counted from 1 like CurrentChoice::index: baud rate 9600 has index 6 and sits in choices[5].
    // It has to point at the option defaultValue names, since resetParametersToDefaults copies
    // both without comparing them.
    int defaultIndex;
};

// Indexed by parameter number - 1.
constexpr std::array<ParameterDefinition, kParameterCount> kDefinitions{{
    {2, {"COM1", "COM2"}, {"COM1", "COM2"}, "COM1", 1},
    {6,
     {"300  ", "600  ", "1200 ", "2400 ", "4800 ", "9600 "},
     {"300", "600", "1200", "2400", "4800", "9600"},
     "9600",
     6},
    {2, {"7", "8"}, {"7", "8"}, "7", 1},
    {5, {"EVEN ", "ODD  ", "MARK ", "SPACE", "NONE "}, {"E", "O", "M", "S", "N"}, "EVEN", 1},
    {2, {"1", "2"}, {"1", "2"}, "2", 2},
    {4, {"TAB", "CR ", "LF ", "ETX"}, {"TAB", "CR", "LF", "ETX"}, "LF", 3},
    {2, {"NO ", "YES"}, {"NO", "YES"}, "YES", 2},
    {2, {"NO ", "YES"}, {"NO", "YES"}, "NO", 1},
}};

// Parity is shown as its full word; the plain names above are its first letters.
constexpr std::array<std::string_view, 5> kParityWords{"EVEN", "ODD", "MARK", "SPACE", "NONE"};

std::string trimBoth(std::string_view text) {
    return trimLeft(trimRight(text));
}

// Reduces a parity setting to the form in names, so "E" and "EVEN " both give "E". An empty value
// or one with a leading blank gives an empty string, which matches no option.
std::string parityLetter(std::string_view value) {
    if (value.empty() || value.front() == ' ')
        return {};
    return std::string(1, value.front());
}

} // namespace

// Strips blanks only; tabs and other white space stay. Text made up of blanks becomes empty.
std::string trimRight(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

std::string trimLeft(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return std::string(text);
}

// Only value is trimmed, so a plain text passed with trailing blanks can never match.
bool settingIs(std::string_view value, std::string_view plain) {
    return trimRight(value) == plain;
}

// The reference points into the caller's struct, so assigning through it changes the setting.
// Numbers outside 1..8 throw, and lineSpec has no number.
std::string& setting(CommParameters& commParameters, int parameter) {
    switch (parameter) {
    case kPort:
        return commParameters.port;
    case kBaudRate:
        return commParameters.baudRate;
    case kDataBits:
        return commParameters.dataBits;
    case kParity:
        return commParameters.parity;
    case kStopBits:
        return commParameters.stopBits;
    case kRecordTerminator:
        return commParameters.recordTerminator;
    case kDisplayData:
        return commParameters.displayData;
    case kSaveDataToFile:
        return commParameters.saveDataToFile;
    default:
        throw std::out_of_range("parameter number");
    }
}

void buildParameterTables(ParameterSet& set) {
    auto& optionTable = set.optionTable;
    auto& currentChoices = set.currentChoices;
    // Both tables start afresh, so an index from an earlier build can't survive for a value that
    // no longer matches.
    optionTable = OptionTable{};
    currentChoices = CurrentChoices{};
    for (int p = 1; p <= kParameterCount; ++p) {
        const auto& def = kDefinitions[static_cast<std::size_t>(p - 1)];
        auto& list = optionTable.lists[static_cast<std::size_t>(p)];
        list.count = def.count;
        for (int i = 0; i < def.count; ++i)
            list.choices[static_cast<std::size_t>(i)] =
                std::string(def.choices[static_cast<std::size_t>(i)]);

        auto& choice = currentChoices.entries[static_cast<std::size_t>(p)];
        // Copied before the search, so a setting that matches no option keeps its own text, with
        // index 0.
        choice.value = setting(set.commParameters, p);
        // The stored "9600 " is trimmed to "9600" and gets index 6; parity "ODD" is cut to "O" and
        // gets index 2.
        const std::string key = p == kParity ? parityLetter(choice.value) : trimBoth(choice.value);
        for (int i = 0; i < def.count; ++i) {
            if (key == def.names[static_cast<std::size_t>(i)]) {
                choice.index = i + 1;
                // A parity read from the settings file is a single letter, so "E" is widened to
                // "EVEN" for display. Other parameters keep the text they came with.
                if (p == kParity)
                    choice.value = std::string(kParityWords[static_cast<std::size_t>(i)]);
                break;
            }
        }
    }
}

void setDefaultParameters(CommParameters& parameters) {
    for (int p = 1; p <= kParameterCount; ++p)
        setting(parameters, p) =
            std::string(kDefinitions[static_cast<std::size_t>(p - 1)].defaultValue);
}

// Changes the settings and the current choices together so that they agree. The option lists and
// lineSpec stay as they were; saveSettings recomposes the latter.
void resetParametersToDefaults(ParameterSet& set) {
    setDefaultParameters(set.commParameters);
    for (int p = 1; p <= kParameterCount; ++p) {
        auto& choice = set.currentChoices.entries[static_cast<std::size_t>(p)];
        choice.index = kDefinitions[static_cast<std::size_t>(p - 1)].defaultIndex;
        choice.value = setting(set.commParameters, p);
    }
}

void composeLineSpec(CommParameters& cp) {
    // The defaults give "COM1: 9600,E,7,2". Port, data bits and stop bits go in untrimmed, so
    // blanks in them would show up in the result.
    cp.lineSpec = cp.port + ": " + trimRight(cp.baudRate) + "," + parityLetter(cp.parity) + "," +
                  cp.dataBits + "," + cp.stopBits;
}

bool isChoice(int parameter, std::string_view name) {
    if (parameter < 1 || parameter > kParameterCount)
        return false;
    const auto& def = kDefinitions[static_cast<std::size_t>(parameter - 1)];
    // Without the cut to count, an empty name would match the unused slots of a parameter with
    // fewer than six options.
    const auto names = std::span(def.names).first(static_cast<std::size_t>(def.count));
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::uint8_t terminatorByte(std::string_view recordTerminator) {
    const std::string name = trimRight(recordTerminator);
    if (name == "TAB")
        return 9;
    if (name == "CR")
        return 13;
    if (name == "LF")
        return 10;
    if (name == "ETX")
        return 3;
    return 0;
}

} // namespace params
