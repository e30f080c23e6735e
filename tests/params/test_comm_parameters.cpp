// Option tables, current choices, the line specification and the terminator byte.
#include <gtest/gtest.h>

#include "params/comm_parameters.h"

using namespace params;

namespace {

// Parameters of their own.
class Parameters : public ::testing::Test {
protected:
    // The values stand in parameter order: port, baud rate, data bits, parity, stop bit,
    // terminator, display, save. Only the settings change here; the choices and the line
    // specification stay as they were until they are built again.
    void setAll(std::array<std::string, 8> values) {
        for (int p = 1; p <= kParameterCount; ++p)
            setting(parameters.commParameters, p) = values[static_cast<std::size_t>(p - 1)];
    }

    // Moves the entries for parameters 1 to 8 down to elements 0 to 7, so that a whole set can be
    // compared at once.
    std::array<int, 8> indexes() {
        std::array<int, 8> out{};
        for (int p = 1; p <= kParameterCount; ++p)
            out[static_cast<std::size_t>(p - 1)] =
                parameters.currentChoices.entries[static_cast<std::size_t>(p)].index;
        return out;
    }

    ParameterSet parameters;
};

TEST_F(Parameters, ShouldBuildTheDefaultIndexesAndLineSpec) {
    setDefaultParameters(parameters.commParameters);
    buildParameterTables(parameters);
    composeLineSpec(parameters.commParameters);
    // The parity goes in as its first letter and stands before the data bits, although it is the
    // later parameter.
    EXPECT_EQ(parameters.commParameters.lineSpec, "COM1: 9600,E,7,2");
    EXPECT_EQ(indexes(), (std::array<int, 8>{1, 6, 1, 1, 2, 3, 2, 1}));
    EXPECT_EQ(parameters.currentChoices.entries[kParity].value, "EVEN");
    EXPECT_EQ(parameters.optionTable.lists[kBaudRate].count, 6);
    // Choices count from 0 here, so this is the parity with index 4.
    EXPECT_EQ(parameters.optionTable.lists[kParity].choices[3], "SPACE");
}

struct BuildCase {
    const char* name;
    std::array<std::string, 8> values;
    std::array<int, 8> indexes;
    // The full word without padding when the parity is matched, otherwise the setting unchanged.
    std::string parityShown;
    std::string lineSpec;
};

TEST_F(Parameters, ShouldMatchValuesWhateverTheirForm) {
    // Trailing blanks are dropped both for matching and in the line specification. Leading blanks
    // do not prevent a match but stay in the specification, so " COM1" and " 9600" give " COM1:
    // 9600". Parity goes by its first character: " E" begins with a blank, matches nothing and
    // leaves its place empty. Case counts, so "lf" and "yes" get index 0.
    const std::vector<BuildCase> cases{
        {"padded display texts",
         {"COM2", "300  ", "7", "ODD  ", "1", "LF ", "NO ", "YES"},
         {2, 1, 1, 2, 1, 3, 1, 2},
         "ODD",
         "COM2: 300,O,7,1"},
        {"letters from the file",
         {"COM1", "1200", "8", "S", "2", "ETX", "YES", "NO"},
         {1, 3, 2, 4, 2, 4, 2, 1},
         "SPACE",
         "COM1: 1200,S,8,2"},
        {"unknown values keep index 0",
         {"COM3", "19200", "9", "x", "3", "lf", "yes", "MAYBE"},
         {0, 0, 0, 0, 0, 0, 0, 0},
         "x",
         "COM3: 19200,x,9,3"},
        {"leading blanks and a parity starting with a blank",
         {" COM1", " 9600", "7", " E", "2", " CR", " YES", "NO"},
         {1, 6, 1, 0, 2, 2, 2, 1},
         " E",
         " COM1:  9600,,7,2"},
        {"all empty after a failed load",
         {"", "", "", "", "", "", "", ""},
         {0, 0, 0, 0, 0, 0, 0, 0},
         "",
         ": ,,,"},
    };
    for (const auto& c : cases) {
        setAll(c.values);
        // Rebuilding replaces the indexes of the case before, including with 0 where nothing
        // matches.
        buildParameterTables(parameters);
        composeLineSpec(parameters.commParameters);
        EXPECT_EQ(indexes(), c.indexes) << c.name;
        EXPECT_EQ(parameters.currentChoices.entries[kParity].value, c.parityShown) << c.name;
        EXPECT_EQ(parameters.commParameters.lineSpec, c.lineSpec) << c.name;
    }
    setAll({"COM1", "1200", "8", "S", "2", "ETX", "YES", "NO"});
    buildParameterTables(parameters);
    EXPECT_EQ(parameters.commParameters.parity, "S"); // the setting keeps its letter until saved
}

TEST_F(Parameters, ShouldResetToDefaultsWithoutTouchingTheLineSpec) {
    setAll({"COM2", "300", "8", "N", "1", "CR", "NO", "YES"});
    buildParameterTables(parameters);
    composeLineSpec(parameters.commParameters);
    resetParametersToDefaults(parameters);
    // Still the text composed from the old settings; a caller that wants the defaults in it has to
    // compose it again.
    EXPECT_EQ(parameters.commParameters.lineSpec, "COM2: 300,N,8,1");
    EXPECT_EQ(indexes(), (std::array<int, 8>{1, 6, 1, 1, 2, 3, 2, 1}));
    EXPECT_EQ(parameters.currentChoices.entries[kBaudRate].value, "9600");
    EXPECT_EQ(parameters.commParameters.saveDataToFile, "NO");
}

TEST_F(Parameters, ShouldGiveTheTerminatorByte) {
    // Trailing blanks are ignored but a leading blank or lower case is not. An unknown name gives
    // 0, so 0 cannot be told apart from a real zero byte.
    const std::vector<std::pair<std::string, int>> cases{{"TAB", 9}, {"CR ", 13}, {"LF ", 10},
                                                         {"LF", 10}, {"ETX", 3},  {"lf", 0},
                                                         {" LF", 0}, {"", 0},     {"NUL", 0}};
    // The quotes make blanks in the name visible in a failure message.
    for (const auto& [name, byte] : cases)
        EXPECT_EQ(terminatorByte(name), byte) << "'" << name << "'";
}

} // namespace
