// The eight communication settings, their choices, the current choices and the line specification.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace params {

inline constexpr int kParameterCount = 8;

// Parameter numbers as the setup screen orders them (data bits before parity).
enum Parameter : int {
    kPort = 1,
    kBaudRate = 2,
    kDataBits = 3,
    kParity = 4,
    kStopBits = 5,
    kRecordTerminator = 6,
    kDisplayData = 7,
    kSaveDataToFile = 8,
};

struct CommParameters {
    std::string port;
    std::string baudRate;
    std::string dataBits;
    std::string parity;
    std::string stopBits;
    std::string recordTerminator;
    std::string displayData;
    std::string saveDataToFile;
    std::string lineSpec;
};

// The setting of a parameter number, for code that walks all eight.
std::string& setting(CommParameters& parameters, int parameter);

struct OptionList {
    int count = 0;
    std::array<std::string, 6> choices{};
};
struct OptionTable {
    std::array<OptionList, kParameterCount + 1> lists{}; // indexed by parameter number
};

struct CurrentChoice {
    int index = 0; // 1-based position in the option list, 0 when the value matches none
    std::string value;
};
struct CurrentChoices {
    std::array<CurrentChoice, kParameterCount + 1> entries{}; // indexed by parameter number
};

// The settings in force, and the tables the setup screen shows and changes them through.
struct ParameterSet {
    CommParameters commParameters;
    OptionTable optionTable;
    CurrentChoices currentChoices;
};

// The option tables, and the current choices from the settings in force.
void buildParameterTables(ParameterSet& set);
void setDefaultParameters(CommParameters& parameters);
// The defaults in force and chosen.
void resetParametersToDefaults(ParameterSet& set);
void composeLineSpec(CommParameters& parameters);

// Whether name is one of the setup screen's choices for the parameter, written the short way the
// status row shows it ("9600", "E", "7", "2", "LF").
bool isChoice(int parameter, std::string_view name);

// The byte that ends a record for a record terminator setting: TAB 9, CR 13, LF 10, ETX 3, else 0.
std::uint8_t terminatorByte(std::string_view recordTerminator);

std::string trimRight(std::string_view text);
std::string trimLeft(std::string_view text);

// A setting compared as the program compares them: trailing blanks removed.
bool settingIs(std::string_view value, std::string_view plain);

} // namespace params
