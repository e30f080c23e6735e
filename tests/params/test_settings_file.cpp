// Loading and saving the 24-byte settings record, including files of other shapes.
#include <gtest/gtest.h>

#include <filesystem>

#include "params/comm_parameters.h"
#include "params/settings_file.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "support/console_fixture.h"

using namespace params;

namespace {

// The length is given explicitly so that the string is exactly one record long, line end included.
const std::string kDefaultRecord{"\x43\x4F\x4D\x31\x20\x39\x36\x30\x30\x20\x45\x37"
                                 "\x32\x59\x45\x53\x4E\x4F\x20\x4C\x46\x20\x0D\x0A",
                                 24};

class SettingsFile : public testing_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Starts from empty settings instead of defaults, so whatever a test finds in them
        // afterwards was put there by the load.
        parameters.commParameters = CommParameters{};
    }
    // Gives the settings in parameter order, which is not the order of the fields in the file.
    std::array<std::string, 8> loaded() const {
        std::array<std::string, 8> out;
        for (int p = 1; p <= kParameterCount; ++p)
            out[static_cast<std::size_t>(p - 1)] = setting(parameters.commParameters, p);
        return out;
    }
};

TEST_F(SettingsFile, ShouldCreateAMissingFileEmptyAndReportNoData) {
    // False means there was nothing to read, which is not an error: a missing file is created and
    // no exception is thrown.
    EXPECT_FALSE(loadSettings(parameters.commParameters, kSettingsFileName));
    EXPECT_TRUE(std::filesystem::exists(kSettingsFileName));
    EXPECT_EQ(std::filesystem::file_size(kSettingsFileName), 0u);
    EXPECT_EQ(parameters.commParameters.port, "");
    EXPECT_FALSE(
        loadSettings(parameters.commParameters, kSettingsFileName)); // an empty file is the same
    // Both loads must have closed the file, even though they returned early with no data.
    EXPECT_EQ(platform::openFileCount(), 0);
}

TEST_F(SettingsFile, ShouldLoadTheDefaultRecordAsTheDefaults) {
    writeFile(kSettingsFileName, kDefaultRecord);
    ASSERT_TRUE(loadSettings(parameters.commParameters, kSettingsFileName));
    EXPECT_EQ(loaded(),
              (std::array<std::string, 8>{"COM1", "9600", "7", "E", "2", "LF", "YES", "NO"}));
    buildParameterTables(parameters);
    composeLineSpec(parameters.commParameters);
    EXPECT_EQ(parameters.commParameters.lineSpec, "COM1: 9600,E,7,2");
    // The file holds only the letter E, which is enough to find EVEN in the option table.
    EXPECT_EQ(parameters.currentChoices.entries[kParity].index, 1);
}

TEST_F(SettingsFile, ShouldLoadFieldsOfEveryShape) {
    struct Case {
        const char* name;
        std::string bytes;
        std::array<std::string, 8> settings;
    };
    // The port field is five bytes wide and yields four characters: " COM2" loses its leading
    // blank, while "COM  " keeps one of its two. The seven-byte file fills the port and two bytes
    // of the baud rate; the rest reads as zero bytes, which are not trimmed as blanks are. Those
    // strings need an explicit length, since a plain literal would end at its first zero.
    const std::vector<Case> cases{
        {"leading blanks of the port",
         " COM2300  N81YESNO CR \r\n",
         {"COM2", "300", "8", "N", "1", "CR", "YES", "NO"}},
        {"a three-letter port keeps its blank",
         "COM  9600 E72YESNO LF \r\n",
         {"COM ", "9600", "7", "E", "2", "LF", "YES", "NO"}},
        {"a short file reads zeros",
         std::string("COM1 96", 7),
         {"COM1", std::string("96\0\0\0", 5), std::string(1, '\0'), std::string(1, '\0'),
          std::string(1, '\0'), std::string(3, '\0'), std::string(3, '\0'), std::string(3, '\0')}},
        {"a longer file loads its first record",
         kDefaultRecord + "COM2 300  N81",
         {"COM1", "9600", "7", "E", "2", "LF", "YES", "NO"}},
    };
    // The settings are not cleared between cases, so each load has to overwrite all eight.
    for (const auto& c : cases) {
        writeFile(kSettingsFileName, c.bytes);
        ASSERT_TRUE(loadSettings(parameters.commParameters, kSettingsFileName)) << c.name;
        EXPECT_EQ(loaded(), c.settings) << c.name;
    }
}

TEST_F(SettingsFile, ShouldSaveFromTheCurrentChoicesInTheFilesOrder) {
    setDefaultParameters(parameters.commParameters);
    buildParameterTables(parameters);
    // Only the choices are changed; the settings still hold the defaults, so the values checked
    // below can reach them only through saveSettings.
    parameters.currentChoices.entries[kBaudRate] = {1, "300  "};
    parameters.currentChoices.entries[kDataBits] = {2, "8"};
    parameters.currentChoices.entries[kParity] = {5, "NONE "};
    parameters.currentChoices.entries[kDisplayData] = {1, "NO "};
    parameters.currentChoices.entries[kPort] = {2, "COM2"};
    // Six bytes longer than a record, to show that saving overwrites the first 24 bytes and does
    // not cut the file short.
    writeFile(kSettingsFileName, std::string(30, 'x'));
    saveSettings(parameters, kSettingsFileName);
    EXPECT_EQ(parameters.commParameters.lineSpec, "COM2: 300,N,8,2");
    EXPECT_EQ(parameters.commParameters.baudRate, "300  ");
    // The fields are port and baud rate in five bytes each, then one byte each for parity, data
    // bits and stop bit, then display, save and terminator in three each, and the line end: 5 + 5
    // + 3 + 9 + 2 = 24.
    EXPECT_EQ(readFile(kSettingsFileName), std::string("COM2 300  N82NO NO LF \r\n") + "xxxxxx");
    ASSERT_TRUE(loadSettings(parameters.commParameters, kSettingsFileName));
    // Saving put the padded "300  " into the settings; loading trims it again.
    EXPECT_EQ(parameters.commParameters.baudRate, "300");
    EXPECT_EQ(parameters.commParameters.displayData, "NO");
}

TEST_F(SettingsFile, ShouldWriteTheExampleRecordFromTheDefaults) {
    setDefaultParameters(parameters.commParameters);
    buildParameterTables(parameters);
    saveSettings(parameters, kSettingsFileName);
    // The default parity is the word EVEN, and the record takes just its first letter.
    EXPECT_EQ(readFile(kSettingsFileName), kDefaultRecord);
}

TEST_F(SettingsFile, ShouldReportADirectoryInPlaceOfTheFile) {
    // The path exists but cannot be opened as a file, so this must raise an error and not be
    // treated as missing or empty.
    std::filesystem::create_directory(kSettingsFileName);
    try {
        loadSettings(parameters.commParameters, kSettingsFileName);
        FAIL() << "a directory loaded";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), 75);
    }
    EXPECT_EQ(parameters.commParameters.port, "");
    setDefaultParameters(parameters.commParameters);
    buildParameterTables(parameters);
    // The settings and the line specification are updated before the file is written, so a caller
    // that catches this error already works with the new values.
    EXPECT_THROW(saveSettings(parameters, kSettingsFileName), platform::PlatformError);
    // The new settings are in force even though the file could not be written.
    EXPECT_EQ(parameters.commParameters.lineSpec, "COM1: 9600,E,7,2");
}

TEST_F(SettingsFile, ShouldReportAMissingDirectoryAs76) {
    try {
        // Saving does not create the directory in the path, and reports its absence with a code of
        // its own, distinct from the 75 above.
        saveSettings(parameters, "nowhere/VOKITRA.DAT");
        FAIL();
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), 76);
    }
}

} // namespace
