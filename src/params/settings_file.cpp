// Reading and writing the settings record, field by field, in the file's own order.
#include "params/settings_file.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>

#include "params/comm_parameters.h"
#include "platform/files.h"

namespace params {

namespace {

// The fields follow one another without gaps: each offset is the previous offset plus its width,
// and the last ends at 19 + 3 = 22, where CR LF begins.
struct Field {
    int parameter;
    std::size_t offset;
    std::size_t width;
};

// The file stores parity before data bits and the terminator last.
constexpr std::array<Field, 8> kFields{{
    {kPort, 0, 5},
    {kBaudRate, 5, 5},
    {kParity, 10, 1},
    {kDataBits, 11, 1},
    {kStopBits, 12, 1},
    {kDisplayData, 13, 3},
    {kSaveDataToFile, 16, 3},
    {kRecordTerminator, 19, 3},
}};

using Record = std::array<std::uint8_t, kSettingsRecordSize>;

std::string fieldText(const Record& record, const Field& f) {
    return std::string(reinterpret_cast<const char*>(record.data() + f.offset), f.width);
}

// Takes a non-const reference only because setting() needs one; the settings aren't changed.
Record filledRecord(CommParameters& parameters) {
    Record record{};
    // Blanks first, so a value shorter than its field comes out padded: "9600" fills its five
    // bytes as "9600 ".
    record.fill(' ');
    for (const auto& f : kFields) {
        // Cutting to the field width is what turns the parity word "EVEN" into the stored letter
        // "E".
        std::string text = trimRight(setting(parameters, f.parameter));
        if (text.size() > f.width)
            text.resize(f.width);
        for (std::size_t i = 0; i < text.size(); ++i)
            record[f.offset + i] = static_cast<std::uint8_t>(text[i]);
    }
    record[22] = 13;
    record[23] = 10;
    return record;
}

bool readRecord(CommParameters& parameters, platform::File& file) {
    Record record{};
    file.readAt(0, record);
    // An empty file leaves before the loop, so the caller's settings survive untouched. The file
    // is closed on both ways out.
    if (file.length() == 0) {
        file.close();
        return false;
    }
    for (const auto& f : kFields) {
        std::string text = fieldText(record, f);
        // The port field is five bytes wide but the name has four characters, so " COM1" and "COM1
        // " both read as "COM1".
        if (f.parameter == kPort)
            text = trimLeft(text).substr(0, 4);
        else
            text = trimRight(text);
        setting(parameters, f.parameter) = text;
    }
    file.close();
    return true;
}

} // namespace

// Fills the eight settings but not lineSpec or the current choices; composeLineSpec and
// buildParameterTables derive those from them.
bool loadSettings(CommParameters& parameters, const std::string& fileName) {
    auto file = platform::File::open(fileName, platform::File::Mode::ReadWriteCreate);
    return readRecord(parameters, file);
}

bool loadExistingSettings(CommParameters& parameters, const std::string& fileName) {
    struct stat st {};
    // Only a missing file ends here; after another stat failure the open below is still tried.
    if (::stat(fileName.c_str(), &st) != 0 && errno == ENOENT)
        return false;
    auto file = platform::File::open(fileName, platform::File::Mode::ReadOnly);
    return readRecord(parameters, file);
}

void saveSettings(ParameterSet& set, const std::string& fileName) {
    // The current choices overwrite all eight settings, so they must have been built or reset
    // beforehand: an entry still in its initial state would blank its setting. This has to come
    // before the line specification and the record, which are both made from the settings.
    for (int p = 1; p <= kParameterCount; ++p)
        setting(set.commParameters, p) =
            set.currentChoices.entries[static_cast<std::size_t>(p)].value;
    composeLineSpec(set.commParameters);
    auto file = platform::File::open(fileName, platform::File::Mode::ReadWriteCreate);
    file.writeAt(0, filledRecord(set.commParameters));
    file.close();
}

// Works from the settings, so picks that are still only in the current choices don't appear.
std::array<std::uint8_t, kSettingsRecordSize> settingsRecord(CommParameters& parameters) {
    return filledRecord(parameters);
}

} // namespace params
