// The output file name dialog: its box, its line editor and the checks on the typed name.
#include "upload/file_name_dialog.h"

#include <array>

#include "params/comm_parameters.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "screen/alert_tone.h"
#include "screen/box_chars.h"
#include "screen/cell_region.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "screen/message_box.h"
#include "terminal/cp437.h"
#include "terminal/pc_keys.h"

namespace upload {

namespace {

// The box covers rows 7 to 11 and columns 25 to 54: top edge, title, rule, field, bottom edge. The
// field is therefore on row 10, and its column is 25 plus one for the border plus kMaxNameLength
// blanks. These constants depend on each other, so moving the box means moving the field with it.
constexpr int kBoxTop = 7;
constexpr int kBoxLeft = 25;
constexpr int kBoxRows = 5;
constexpr int kBoxColumns = 30;
constexpr int kFieldRow = 10;
constexpr int kFieldColumn = 34;
constexpr int kInnerWidth = kBoxColumns - 2;
using screen::kMessageWidth;

constexpr std::string_view kExtension = ".DAT";
// The settings file's base name: an upload must never write over the settings.
constexpr std::string_view kReservedName = "VOKITRA";
// The name is typed without its extension, so a dot makes it wrong: "A.DAT" is refused instead of
// becoming "A.DAT.DAT".
constexpr std::string_view kForbiddenCharacters = ".:$";
constexpr std::string_view kWrongNameMessage = " Wrong file name. Please try again. ";
constexpr std::string_view kOverwriteQuestion = " File already exist. Overwrite (Y/N)? ";

// Codes the extended keys become before the key table is consulted.
constexpr char kCodeNothing = 0;
// No case handles this code and it is below 32, so an extended key that is not in the table ends
// in a beep.
constexpr char kCodeUnknown = 1;
// A one-byte key is used as its own code, so the control characters 4, 7, 19 and 22 act just like
// Right, Delete, Left and Insert.
constexpr char kCodeRight = 4;
constexpr char kCodeDelete = 7;
constexpr char kCodeBackspace = terminal::pc_key::kBackspace;
constexpr char kCodeTab = terminal::pc_key::kTab;
constexpr char kCodeEnter = terminal::pc_key::kEnter;
constexpr char kCodeLeft = 19;
constexpr char kCodeInsert = 22;
constexpr char kCodeEsc = terminal::pc_key::kEsc;
// Needs its own case in applyEditKey: 127 is not below 32, so it would otherwise be typed into the
// name.
constexpr char kCodeCtrlBackspace = 127;

// Maps the second byte of an extended key, whose first byte is NUL, to an editing code.
struct ExtendedKey {
    unsigned char scan;
    char code;
};
constexpr std::array<ExtendedKey, 4> kExtendedKeys{{
    {.scan = terminal::pc_key::kScanLeft, .code = kCodeLeft},
    {.scan = terminal::pc_key::kScanRight, .code = kCodeRight},
    {.scan = terminal::pc_key::kScanInsert, .code = kCodeInsert},
    {.scan = terminal::pc_key::kScanDelete, .code = kCodeDelete},
}};
using terminal::pc_key::kScanEnd;
using terminal::pc_key::kScanHome;

// Keeps cursor <= text.size() <= kMaxNameLength. With "ABC" and the cursor at 1, typing x gives
// "AxBC" when inserting and "AxC" when overwriting, the cursor at 2 both times. A full line
// silently refuses an insertion or an append, but its characters can still be overwritten.
void typeCharacter(LineEdit& edit, bool insert, char c) {
    auto& text = edit.text;
    if (insert) {
        if (text.size() < kMaxNameLength)
            text.insert(edit.cursor++, 1, c);
    } else if (edit.cursor < text.size()) {
        text[edit.cursor++] = c;
    } else if (text.size() < kMaxNameLength) {
        text.push_back(c);
        ++edit.cursor;
    }
}

// Serves the comparison with the reserved name only; the file keeps the case it was typed in.
std::string upperCase(std::string_view text) {
    std::string upper(text);
    // Only a-z change, as on the machine the names were first typed on.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// A name whose glyphs the file system's encoding cannot write would reach the disk as another
// name, so it is as wrong as the reserved one.
bool isWrongName(std::string_view name) {
    // Trimmed first because askOutputFileName drops trailing blanks too: "vokitra " would
    // otherwise pass and still become the reserved name.
    const std::string trimmed = params::trimRight(name);
    return upperCase(trimmed) == kReservedName ||
           name.find_first_of(kForbiddenCharacters) != std::string_view::npos ||
           !terminal::cp437::toLocaleText(trimmed);
}

void drawBox(screen::Console& console) {
    using namespace screen::box;
    const std::string doubleRule(kInnerWidth, kDoubleHorizontal);
    const std::array<std::string, 3> head{
        kDoubleTopLeft + doubleRule + kDoubleTopRight,
        kDoubleVertical + std::string("  Name Of The Saving File:  ") + kDoubleVertical,
        kTeeLeft + std::string(kInnerWidth, kSingleHorizontal) + kTeeRight,
    };
    screen::useWindowColours(console);
    console.moveCursor(kBoxTop, kBoxLeft, false);
    for (const auto& row : head) {
        console.moveCursor(std::nullopt, kBoxLeft);
        console.writeLine(row);
    }
    // The field row is three runs of kMaxNameLength plus the four characters of the extension. It
    // meets the right border only if that makes kInnerWidth: 3 * 8 + 4 = 28.
    const std::string blanks(kMaxNameLength, ' ');
    console.moveCursor(std::nullopt, kBoxLeft);
    console.writeText(kDoubleVertical + blanks);
    screen::useHighlightColours(console);
    console.writeText(blanks + std::string(kExtension));
    screen::useWindowColours(console);
    console.writeLine(blanks + kDoubleVertical);
    console.moveCursor(std::nullopt, kBoxLeft);
    console.writeLine(kDoubleBottomLeft + doubleRule + kDoubleBottomRight);
}

screen::CursorShape shapeFor(bool insert) {
    return insert ? screen::kUnderlineCursor : screen::kBlockCursor;
}

enum class TypedKeys { Kept, Discarded };

// Shows a message box under the dialog's box and waits for the caller's answer. A question whose
// answer destroys something discards the keys typed before it shows, before the tone presents
// it, so that a key pressed once it is drawn still answers.
template <typename WaitForAnswer>
auto askInBox(screen::Console& console, std::string_view text, TypedKeys typed,
              WaitForAnswer waitForAnswer) {
    screen::MessageBox(console, kMessageWidth, text);
    if (typed == TypedKeys::Discarded)
        console.discardTypedKeys();
    screen::AlertTone(console);
    // The answer is held back so that the empty message can replace the text before the caller
    // goes on.
    const auto answer = waitForAnswer();
    screen::MessageBox(console, kMessageWidth, "");
    return answer;
}

} // namespace

// Works in two steps: the key becomes a one-byte code, then the switch acts on it. Changed only
// asks for a redraw, and is also returned when nothing moved, as for an empty key or Left at the
// start.
EditEffect applyEditKey(LineEdit& edit, bool& insert, std::string_view key) {
    if (key.empty())
        return EditEffect::Changed;
    char code = key[0];
    if (key.size() >= 2 && key[0] == '\0') {
        const auto scan = static_cast<unsigned char>(key[1]);
        code = kCodeUnknown;
        // Home and End are carried out here, and kCodeNothing then keeps the switch from beeping
        // at them.
        if (scan == kScanHome || scan == kScanEnd) {
            edit.cursor = scan == kScanHome ? 0 : edit.text.size();
            code = kCodeNothing;
        }
        for (const auto& k : kExtendedKeys)
            if (k.scan == scan)
                code = k.code;
    }
    switch (code) {
    case kCodeNothing:
        return EditEffect::Changed;
    case kCodeEnter:
    case kCodeTab:
    case kCodeEsc:
        return EditEffect::Finished;
    case kCodeLeft:
        if (edit.cursor > 0)
            --edit.cursor;
        return EditEffect::Changed;
    case kCodeRight:
        if (edit.cursor < edit.text.size())
            ++edit.cursor;
        return EditEffect::Changed;
    case kCodeDelete:
        // Delete past the last character beeps, whereas Backspace at the start is silently
        // ignored.
        if (edit.cursor >= edit.text.size())
            return EditEffect::Beep;
        edit.text.erase(edit.cursor, 1);
        return EditEffect::Changed;
    case kCodeBackspace:
    case kCodeCtrlBackspace:
        if (edit.cursor > 0)
            edit.text.erase(--edit.cursor, 1);
        return EditEffect::Changed;
    case kCodeInsert:
        insert = !insert;
        return EditEffect::InsertSwitched;
    default:
        // Where char is signed, codes from 128 up are negative: 0x82 would be -126 and beep as a
        // control character without the cast.
        if (static_cast<unsigned char>(code) < 32)
            return EditEffect::Beep;
        typeCharacter(edit, insert, code);
        return EditEffect::Changed;
    }
}

// Starts from an empty line at each call, while insertMode belongs to the caller and outlasts it.
// Enter, Tab and Esc all end the editing alike, returning the text as it stands.
std::string editFileName(screen::Console& console, bool& insertMode, int row, int column) {
    console.moveCursor(1, 1, false);
    // Must come before drawBox, or the restore at the end would bring back the box instead of what
    // it covered.
    const auto saved = screen::saveRegion(console, kBoxTop, kBoxLeft, kBoxRows, kBoxColumns);
    drawBox(console);

    // The shape starts as the underline whatever the mode: the first Ins sets both together.
    console.moveCursor(row, column, true, screen::kUnderlineCursor);
    LineEdit edit;
    for (;;) {
        const EditEffect effect = applyEditKey(edit, insertMode, console.nextKey());
        if (effect == EditEffect::Finished)
            break;
        if (effect == EditEffect::Beep)
            console.beep();
        if (effect == EditEffect::InsertSwitched)
            console.moveCursor(std::nullopt, std::nullopt, std::nullopt, shapeFor(insertMode));
        const int currentRow = console.cursorRow();
        screen::useHighlightColours(console);
        console.moveCursor(currentRow, column, false);
        // The blanks wipe what a deletion leaves behind: "ABC" cut to "AB" would still show the C.
        // The subtraction cannot wrap, as typeCharacter never lets the text exceed kMaxNameLength.
        console.writeText(edit.text + std::string(kMaxNameLength - edit.text.size(), ' '));
        console.moveCursor(currentRow, column + static_cast<int>(edit.cursor), true);
    }
    screen::restoreRegion(console, saved);
    return edit.text;
}

// Converts the code page 437 name kept in the state to the locale's encoding, and throws when a
// character has no equivalent there.
std::string outputFilePath(std::string_view outputFileName) {
    auto path = terminal::cp437::toLocaleText(outputFileName);
    if (!path) {
        throw platform::PlatformError(platform::code::kBadFileName);
    }
    return *path;
}

// Loops until a name is accepted or a blank one is entered, which leaves outputFileName empty. A
// wrong name or a refused overwrite starts again with an empty line. An exception from opening the
// file is not caught here.
void askOutputFileName(screen::Console& console, FileNameDialogState& state) {
    std::string& outputFileName = state.outputFileName;
    for (;;) {
        const std::string name =
            params::trimLeft(editFileName(console, state.insertMode, kFieldRow, kFieldColumn));
        if (params::trimRight(name).empty()) {
            outputFileName.clear();
            return;
        }
        if (isWrongName(name)) {
            askInBox(console, kWrongNameMessage, TypedKeys::Kept,
                     [&console] { return console.waitKey(); });
            continue;
        }
        // Set before the overwrite question; after a No, the next round replaces or clears it.
        outputFileName = params::trimRight(name) + std::string(kExtension);

        // Opening creates a missing file, so a new name and an existing empty file both show
        // length 0 and need no question.
        auto file = platform::File::open(outputFilePath(outputFileName),
                                         platform::File::Mode::ReadWriteCreate);
        // An empty file is as good as none: there is nothing in it to lose.
        if (file.length() == 0) {
            file.close();
            return;
        }
        const bool replace =
            askInBox(console, kOverwriteQuestion, TypedKeys::Discarded, [&console] {
                // Other keys, Enter and Esc included, are ignored, so the question cannot be left
                // without a clear answer.
                for (;;) {
                    const std::string key = console.nextKey();
                    if (key == "Y" || key == "y")
                        return true;
                    if (key == "N" || key == "n")
                        return false;
                }
            });
        file.close();
        // A Yes leaves the old contents untouched here; only the name is settled.
        if (replace)
            return;
    }
}

} // namespace upload
