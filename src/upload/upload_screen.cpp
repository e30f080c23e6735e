// The upload screen: its title and echo window, the interactive upload's hints and command keys.
#include "upload/upload_screen.h"

#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace upload {

namespace {

// One hint line, split so that the key's letter can be brighter than the rest: "A" and "ck to
// transmit" read as "Ack to transmit".
struct CommandHint {
    int row;
    std::string_view letter;
    std::string_view rest;
};
constexpr int kHintsTitleRow = 21;
constexpr int kHintsTitleColumn = 2;
constexpr int kHintColumn = 14;
constexpr std::string_view kHintsTitle = "Command Keys:";
constexpr std::array<CommandHint, 3> kHints{{
    {22, "A", "ck to transmit"},
    {23, "N", "ak to re-transmit"},
    {24, "E", "nd to terminate"},
}};

// Letters are stored in upper case because answerFromKey raises the typed key before comparing; a
// lower-case entry would never match.
struct CommandKey {
    char key;
    devlink::RecordAnswer answer;
};
constexpr std::array<CommandKey, 4> kCommandKeys{{
    {'A', devlink::RecordAnswer::Accept},
    {'N', devlink::RecordAnswer::Reject},
    {'E', devlink::RecordAnswer::End},
    {'\x1b', devlink::RecordAnswer::End},
}};

constexpr std::string_view kTitle = "Uploading Data";
constexpr std::string_view kEndOfTransmission = "End of transmission, Hit any key to continue.";
// The 14 characters of the title fill columns 33 to 46, about the middle of the row.
constexpr int kTitleColumn = 33;
// These 15 rows lie between the title on row 1 and the hints from row 21 down.
constexpr int kEchoTop = 4;
constexpr int kEchoBottom = 18;

} // namespace

// The heading takes the colours in force on entry; each hint then sets its own, and 7 on 0 is left
// behind.
void drawCommandHints(screen::Console& console) {
    console.moveCursor(kHintsTitleRow, kHintsTitleColumn);
    console.writeLine(kHintsTitle);
    for (const auto& hint : kHints) {
        console.moveCursor(hint.row, kHintColumn);
        console.setColours(15, 0);
        console.writeText(hint.letter);
        console.setColours(7, 0);
        console.writeLine(hint.rest);
    }
}

void drawUploadTitle(screen::Console& console) {
    console.setColours(15, 0);
    console.moveCursor(1, 1);
    // Blanks columns 1 to 79 first, so nothing of an earlier, longer text stays beside the title.
    console.writeLine(std::string(79, ' '));
    console.moveCursor(1, kTitleColumn, false);
    console.writeLine(kTitle);
    console.setColours(7, 0);
    // Set last, once row 1, which is outside the window, has been written.
    console.setTextWindow(kEchoTop, kEchoBottom);
}

void echoByte(screen::Console& console, std::uint8_t byte) {
    // Built by count and character, so a zero byte still makes a string of length one.
    console.writeText(std::string(1, static_cast<char>(byte)));
}

devlink::RecordAnswer answerFromKey(screen::Console& console) {
    const std::string key = console.nextKey();
    // An extended key arrives as two bytes and is no command.
    if (key.size() != 1)
        return devlink::RecordAnswer::None;
    // The cast to unsigned char is needed where char is signed: toupper is undefined for negative
    // values other than EOF, which bytes above 127 would give. Esc has no upper case and passes
    // unchanged.
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    for (const auto& command : kCommandKeys)
        if (command.key == up)
            return command.answer;
    // For None, recordPrompt sends nothing to the device, reports the refusal and asks again.
    return devlink::RecordAnswer::None;
}

void showEndOfTransmission(screen::Console& console, devlink::DeviceAction action) {
    if (action == devlink::DeviceAction::AutomaticUpload)
        console.writeLine("");
    console.writeLine(kEndOfTransmission);
    console.waitKey();
}

} // namespace upload
