// The file name dialog: the line editor's keys, the name rules, the overwrite question, the
// box it draws and puts back, and the file it creates.
#include <gtest/gtest.h>

#include <set>

#include "platform/files.h"
#include "platform/platform_error.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "screen/message_box.h"
#include "support/console_fixture.h"
#include "support/ctype_locale.h"
#include "upload/file_name_dialog.h"

using namespace upload;
using testing_support::colours;
using testing_support::rowText;
using testing_support::ScriptExhausted;
namespace key = testing_support::key;

namespace {

// One row of the key table. The cursor is an offset from 0 to the length of the text, so 4 in
// "abcd" is the place after the d. Each string in keys is one key press, and beeps counts the
// presses that return EditEffect::Beep.
struct EditCase {
    const char* name;
    std::string text;
    std::size_t cursor;
    bool insert;
    std::vector<std::string> keys;
    std::string expectedText;
    std::size_t expectedCursor;
    int beeps;
};

TEST(LineEditor, ShouldFollowTheKeyTable) {
    // Each of these control bytes must act like a named key: 0x13 as Left, 0x04 as Right, 0x07 as
    // Del and 0x7f as Backspace.
    const std::string ctrlS = "\x13", ctrlD = "\x04", ctrlG = "\x07", ctrlBackspace = "\x7f";
    // The rows fix a limit of eight characters: a full text takes no insertion, while overwrite
    // mode can still replace a character inside it. Traced for the home and end row: from "abcd"
    // Home goes to 0, X replaces the a and moves to 1, End goes to 4, and Y is appended there,
    // which gives "XbcdY" with the cursor at 5.
    const std::vector<EditCase> cases{
        {"typing appends", "", 0, false, {"a", "B", "3"}, "aB3", 3, 0},
        {"overwrite replaces", "abcd", 1, false, {"X"}, "aXcd", 2, 0},
        {"insert inserts", "abcd", 1, true, {"X"}, "aXbcd", 2, 0},
        {"home and end", "abcd", 2, false, {key::kHome, "X", key::kEnd, "Y"}, "XbcdY", 5, 0},
        {"left stops at the start", "ab", 1, false, {key::kLeft, key::kLeft, "X"}, "Xb", 1, 0},
        {"right stops at the end", "ab", 1, false, {key::kRight, key::kRight, "X"}, "abX", 3, 0},
        {"ctrl+s and ctrl+d", "abc", 1, false, {ctrlD, ctrlD, ctrlS, "X"}, "abX", 3, 0},
        {"del removes after the cursor", "abcd", 1, false, {key::kDel}, "acd", 1, 0},
        {"ctrl+g is del", "abcd", 0, false, {ctrlG}, "bcd", 0, 0},
        {"del at the end beeps", "abcd", 4, false, {key::kDel}, "abcd", 4, 1},
        {"backspace removes before the cursor", "abcd", 2, false, {key::kBackspace}, "acd", 1, 0},
        {"ctrl+backspace is backspace", "abcd", 4, false, {ctrlBackspace}, "abc", 3, 0},
        {"backspace at the start is silent", "abcd", 0, true, {key::kBackspace}, "abcd", 0, 0},
        {"insert at 8 is ignored silently", "abcdefgh", 3, true, {"X"}, "abcdefgh", 3, 0},
        {"overwrite at the end of 8 is ignored", "abcdefgh", 8, false, {"X"}, "abcdefgh", 8, 0},
        {"overwrite inside 8 replaces", "abcdefgh", 3, false, {"X"}, "abcXefgh", 4, 0},
        {"other keys beep", "ab", 1, false, {key::kF1, key::kUp, "\x01", "\x1a"}, "ab", 1, 4},
        {"a key of code 0 does nothing", "ab", 1, false, {std::string(1, '\0')}, "ab", 1, 0},
        {"high characters are typed", "", 0, false, {"\x82", "\xff"}, "\x82\xff", 2, 0},
    };
    for (const auto& c : cases) {
        LineEdit edit{c.text, c.cursor};
        bool insert = c.insert;
        int beeps = 0;
        for (const auto& k : c.keys) {
            const auto effect = applyEditKey(edit, insert, k);
            EXPECT_NE(effect, EditEffect::Finished) << c.name;
            beeps += effect == EditEffect::Beep ? 1 : 0;
        }
        EXPECT_EQ(edit.text, c.expectedText) << c.name;
        EXPECT_EQ(edit.cursor, c.expectedCursor) << c.name;
        EXPECT_EQ(beeps, c.beeps) << c.name;
        // No row presses Ins, so the mode must come out as it went in.
        EXPECT_EQ(insert, c.insert) << c.name;
    }
}

TEST(LineEditor, ShouldEndOnEnterTabAndEscAndSwitchModeOnIns) {
    // The three keys return the same effect, so the editor does not tell its caller whether the
    // user confirmed or gave up; the text stays as typed even on Esc.
    for (const auto& k : {key::kEnter, key::kTab, key::kEsc}) {
        LineEdit edit{"abc", 1};
        bool insert = false;
        EXPECT_EQ(applyEditKey(edit, insert, k), EditEffect::Finished);
        EXPECT_EQ(edit.text, "abc");
    }
    // The byte 0x16 is a second way to press Ins. Two presses in a row prove a toggle and not a
    // one-way switch.
    for (const auto& k : {key::kIns, std::string("\x16")}) {
        LineEdit edit{"abc", 1};
        bool insert = false;
        EXPECT_EQ(applyEditKey(edit, insert, k), EditEffect::InsertSwitched);
        EXPECT_TRUE(insert);
        EXPECT_EQ(applyEditKey(edit, insert, k), EditEffect::InsertSwitched);
        EXPECT_FALSE(insert);
        EXPECT_EQ(edit.text, "abc");
    }
}

// Gives neighbouring cells different contents, so a box put back one cell off shows up in a
// comparison. The characters run from 33 to 232 and the attributes from 0 to 127: cell 0 gets 33
// and 0, cell 1 gets 34 and 7. The pair first repeats after 3200 cells, the least common multiple
// of 200 and 128.
void paintPattern(screen::Console& console) {
    for (std::size_t i = 0; i < console.state().image.cells.size(); ++i)
        console.state().image.cells[i] = {static_cast<std::uint8_t>(33 + i % 200),
                                          static_cast<std::uint8_t>((i * 7) % 128)};
}

// The tests queue their keys first and then call the dialog, which reads them. Where the queue
// runs dry the call ends with ScriptExhausted, and the screen can be examined as it stood at that
// wait.
class FileNameDialog : public testing_support::ConsoleTest {
protected:
    // The base class has to set up first, since the later steps work on its console. The copy in
    // before is taken last, once the pattern is painted, or screenRestored() would compare with a
    // different screen.
    void SetUp() override {
        ConsoleTest::SetUp();
        console.scheme = screen::kNormalScheme;
        console.resetTextWindow();
        program.fileName.insertMode = false;
        // A leftover name shows up a dialog that returns without setting one: the tests then find
        // "stale.DAT" instead of an empty string.
        program.fileName.outputFileName = "stale.DAT";
        paintPattern(console);
        before = console.state().image.cells;
    }
    void type(std::string_view text) {
        for (const char c : text)
            terminal.queueKey(std::string(1, c));
    }

    // Compares cells only; the cursor is outside this check, because closing the box leaves it at
    // a new place.
    bool screenRestored() const { return console.state().image.cells == before; }

    // How many alert tones (three requests each) were sounded.
    int alerts() const { return static_cast<int>(terminal.tones.size()) / 3; }

    // The painted screen, 80 cells to a row: the cell at row r and column c, both counted from 1,
    // has the index (r - 1) * 80 + c - 1.
    decltype(console.state().image.cells) before{};
};

TEST_F(FileNameDialog, ShouldDrawTheBoxAtRows7To11InBothSchemes) {
    for (const auto& scheme : {screen::kNormalScheme, screen::kAlternativeScheme}) {
        console.scheme = scheme;
        paintPattern(console);
        type("ab");
        // No ending key is queued, so after the b the editor asks for another key and throws,
        // which leaves the box on the screen for the checks below.
        EXPECT_THROW(editFileName(console, program.fileName.insertMode, 10, 34), ScriptExhausted);
        const std::pair window{scheme.windowFg, scheme.windowBg};
        const std::pair field{scheme.highlightFg, scheme.highlightBg};

        EXPECT_EQ(rowText(7, 25, 54), "\xC9" + std::string(28, '\xCD') + "\xBB");
        EXPECT_EQ(rowText(8, 25, 54), "\xBA  Name Of The Saving File:  \xBA");
        EXPECT_EQ(rowText(9, 25, 54), "\xC7" + std::string(28, '\xC4') + "\xB6");
        // The field starts at column 34, the value passed to editFileName: eight places for the
        // name, of which "ab" fills two, and then the extension in columns 42 to 45.
        EXPECT_EQ(rowText(10, 25, 54), "\xBA        ab      .DAT        \xBA");
        EXPECT_EQ(rowText(11, 25, 54), "\xC8" + std::string(28, '\xCD') + "\xBC");
        for (int r = 7; r <= 11; ++r)
            for (int c = 25; c <= 54; ++c) {
                const bool inField = r == 10 && c >= 34 && c <= 45;
                ASSERT_EQ(colours(r, c), inField ? field : window) << r << "," << c;
            }
        // The cell above the top left corner and the one to the right of the entry row must still
        // hold the pattern.
        EXPECT_EQ(console.state().image.at(6, 25), before[5 * 80 + 24]);
        EXPECT_EQ(console.state().image.at(10, 55), before[9 * 80 + 54]);
        const auto& cursor = console.state().image.cursor;
        EXPECT_EQ(std::pair(cursor.row, cursor.column), std::pair(10, 36));
        EXPECT_TRUE(cursor.visible);
    }
}

TEST_F(FileNameDialog, ShouldPutBackTheBoxAndReturnTheTextUntrimmed) {
    type(" ab ");
    terminal.queueKey(key::kEsc);
    // Esc returns the blanks as well; trimming is left to askOutputFileName, as the " x " row of
    // the name rules shows.
    EXPECT_EQ(editFileName(console, program.fileName.insertMode, 10, 34), " ab ");
    EXPECT_TRUE(screenRestored()) << screenDump();
    const auto& cursor = console.state().image.cursor;
    // The cursor is not put back: it ends one column after the lower right corner of the box,
    // which is at row 11, column 54.
    EXPECT_EQ(std::pair(cursor.row, cursor.column), std::pair(11, 55));
    EXPECT_TRUE(cursor.visible);
}

TEST_F(FileNameDialog, ShouldShapeTheCursorByInsertModeAndKeepTheModeToTheNextDialog) {
    // The first and last scan line of the cursor: 6 to 7 is the underline, 0 to 7 a full block.
    const auto shape = [this] {
        const auto& c = console.state().image.cursor;
        return std::pair(c.firstLine, c.lastLine);
    };
    // At start the mode is overwrite but the shape is the underline.
    EXPECT_THROW(editFileName(console, program.fileName.insertMode, 10, 34), ScriptExhausted);
    EXPECT_EQ(shape(), std::pair(6, 7));
    // Ins turns insert mode on with the underline, and the next Ins, in another dialog, turns it
    // off with the block. The mode is changed in place in program.fileName, so it survives even a
    // dialog that ends with an exception.
    terminal.queueKey(key::kIns);
    EXPECT_THROW(editFileName(console, program.fileName.insertMode, 10, 34), ScriptExhausted);
    EXPECT_TRUE(program.fileName.insertMode);
    EXPECT_EQ(shape(), std::pair(6, 7));
    terminal.queueKey(key::kIns);
    EXPECT_THROW(editFileName(console, program.fileName.insertMode, 10, 34), ScriptExhausted);
    EXPECT_FALSE(program.fileName.insertMode);
    EXPECT_EQ(shape(), std::pair(0, 7));

    terminal.queueKey(key::kIns);
    terminal.queueKey(key::kEsc);
    askOutputFileName(console, program.fileName);
    EXPECT_TRUE(program.fileName.insertMode);
    // The next dialog inserts from the first key.
    type("ab");
    // An X typed at Home tells the modes apart: inserting gives "Xab", overwriting would give
    // "Xb".
    terminal.queueKey(key::kHome);
    type("X");
    terminal.queueKey(key::kEnter);
    askOutputFileName(console, program.fileName);
    EXPECT_EQ(program.fileName.outputFileName, "Xab.DAT");
}

struct NameCase {
    const char* name;
    std::string typed;    // followed by Enter
    std::string accepted; // "" when no name is given; "wrong" for the wrong-name message
};

TEST_F(FileNameDialog, ShouldApplyTheNameRules) {
    // The whole name is compared with the settings name after trimming and without regard to case,
    // so " Vokitra" is refused like "VOKITRA" while "VOKITRAX" passes.
    const std::vector<NameCase> cases{
        {"plain", "abc", "abc.DAT"},
        {"typed case kept", "AbC", "AbC.DAT"},
        {"blanks trimmed", " x ", "x.DAT"},
        {"blank inside kept", "a b", "a b.DAT"},
        {"other characters pass", "a*\\", "a*\\.DAT"},
        {"longer than the settings name", "VOKITRAX", "VOKITRAX.DAT"},
        {"settings name", "VOKITRA", "wrong"},
        {"settings name lower case", "vokitra", "wrong"},
        {"settings name mixed case", "VoKiTrA", "wrong"},
        {"settings name after a blank", " Vokitra", "wrong"},
        {"settings name before a blank", "vokitra ", "wrong"},
        {"dot", "a.b", "wrong"},
        {"colon", "a:b", "wrong"},
        {"dollar", "a$", "wrong"},
        {"empty", "", ""},
        {"only blanks", "   ", ""},
    };
    for (const auto& c : cases) {
        // The tones add up over the rows, and alerts() must count this row alone.
        terminal.tones.clear();
        type(c.typed);
        terminal.queueKey(key::kEnter);
        const bool wrong = c.accepted == "wrong";
        // If the field kept the refused text, "vokitra" and the q would make an acceptable name of
        // eight characters, and the check for "q.DAT" would catch it.
        if (wrong) {
            terminal.queueKey("x"); // any key removes the message
            type("q");              // the field starts empty again
            terminal.queueKey(key::kEnter);
        }
        // The first refused row creates q.DAT and the later ones find it there. It is still empty,
        // so no overwrite question adds a second alert.
        askOutputFileName(console, program.fileName);
        EXPECT_EQ(program.fileName.outputFileName, wrong ? "q.DAT" : c.accepted) << c.name;
        EXPECT_EQ(alerts(), wrong ? 1 : 0) << c.name;
        if (!program.fileName.outputFileName.empty()) {
            EXPECT_TRUE(std::filesystem::exists(dir() / program.fileName.outputFileName)) << c.name;
            EXPECT_EQ(std::filesystem::file_size(dir() / program.fileName.outputFileName), 0u)
                << c.name;
        }
        EXPECT_FALSE(terminal.keysLeft()) << c.name;
        EXPECT_TRUE(screenRestored()) << c.name;
        EXPECT_EQ(platform::openFileCount(), 0) << c.name;
    }
}

// The name keeps the code page bytes shown on the screen; the file system gets their glyphs in
// the locale's encoding, and a name it cannot write is a wrong name.
TEST_F(FileNameDialog, ShouldNameTheFileByTheTypedGlyphsOrRefuseTheName) {
    const std::string typed = "\x82t\xC9"; // é t ╔
    for (const bool utf8 : {true, false}) {
        const testing_support::CtypeLocale locale(utf8 ? "C.UTF-8" : "C");
        ASSERT_TRUE(locale.set());
        terminal.tones.clear();
        type(typed);
        terminal.queueKey(key::kEnter);
        // The C locale cannot encode the two high glyphs, so the wrong-name message comes and q is
        // typed instead.
        if (!utf8) {
            terminal.queueKey("x");
            type("q");
            terminal.queueKey(key::kEnter);
        }
        askOutputFileName(console, program.fileName);
        EXPECT_EQ(program.fileName.outputFileName, utf8 ? typed + ".DAT" : "q.DAT") << utf8;
        EXPECT_EQ(alerts(), utf8 ? 0 : 1) << utf8;
        EXPECT_FALSE(terminal.keysLeft()) << utf8;
    }
    // A directory is listed in no fixed order, so the names go into a sorted set. Comparing the
    // whole set also proves that the refused name left no file.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"\xC3\xA9t\xE2\x95\x94.DAT", "q.DAT"}));
}

TEST_F(FileNameDialog, ShouldGiveNoNameOnEnterTabOrEscWithAnEmptyField) {
    for (const auto& k : {key::kEnter, key::kTab, key::kEsc}) {
        // Each turn empties the name, so without this the later keys would pass even if they set
        // nothing.
        program.fileName.outputFileName = "stale.DAT";
        terminal.queueKey(k);
        askOutputFileName(console, program.fileName);
        EXPECT_EQ(program.fileName.outputFileName, "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

TEST_F(FileNameDialog, ShouldShowTheWrongNameBoxAtRows14To16) {
    type("a.b");
    terminal.queueKey(key::kEnter);
    // The message waits for a key and none is queued, so the throw leaves it on the screen.
    EXPECT_THROW(askOutputFileName(console, program.fileName), ScriptExhausted);
    EXPECT_EQ(rowText(14, 22, 60), "\xC9" + std::string(37, '\xCD') + "\xBB");
    EXPECT_EQ(rowText(15, 22, 60), "\xBA Wrong file name. Please try again.  \xBA");
    EXPECT_EQ(rowText(16, 22, 60), "\xC8" + std::string(37, '\xCD') + "\xBC");
    // The name box went before the message came.
    for (int r = 7; r <= 11; ++r)
        for (int c = 25; c <= 54; ++c)
            ASSERT_EQ(console.state().image.at(r, c),
                      before[static_cast<std::size_t>((r - 1) * 80 + c - 1)])
                << r << "," << c;
}

struct OverwriteCase {
    std::vector<std::string> typedAhead; // with the name, before the question shows
    std::vector<std::string> answer;     // once it shows
    bool accepted;
};

TEST_F(FileNameDialog, ShouldAskBeforeReplacingANonEmptyFile) {
    // Only Y and N, in either case, count as answers; the third row passes over Esc, Enter, x and
    // F1. The last three rows type one answer early and the opposite one later, and the later one
    // must win.
    const std::vector<OverwriteCase> cases{
        {{}, {"Y"}, true},
        {{}, {"y"}, true},
        {{}, {key::kEsc, key::kEnter, "x", key::kF1, "Y"}, true},
        {{}, {"N"}, false},
        {{}, {"n"}, false},
        {{"y"}, {"n"}, false},
        {{"Y", "x"}, {"N"}, false},
        {{"n"}, {"Y"}, true},
    };
    // Written once for all rows, which works because the dialog leaves the contents alone even
    // after Y.
    writeFile(dir() / "old.DAT", "data");
    for (const auto& c : cases) {
        const std::string name =
            c.typedAhead.empty() ? c.answer.back() : c.typedAhead[0] + " ahead";
        terminal.tones.clear();
        type("old");
        terminal.queueKey(key::kEnter);
        for (const auto& k : c.typedAhead)
            terminal.queueKey(k);
        // The second argument is a time in microseconds: one second from now puts the answer after
        // the question has come up.
        for (const auto& k : c.answer)
            terminal.queueKey(k, terminal.nowUs + 1'000'000);
        // N leads back to the name field. The first refused row creates new.DAT empty, so the
        // later ones take it without another question and alerts() stays at 1.
        if (!c.accepted) {
            type("new");
            terminal.queueKey(key::kEnter);
        }
        askOutputFileName(console, program.fileName);
        EXPECT_EQ(program.fileName.outputFileName, c.accepted ? "old.DAT" : "new.DAT") << name;
        EXPECT_EQ(alerts(), 1) << name;
        EXPECT_EQ(readFile(dir() / "old.DAT"), "data"); // the upload replaces it, not the dialog
        EXPECT_FALSE(terminal.keysLeft()) << name;
        EXPECT_TRUE(screenRestored()) << name;
        EXPECT_EQ(platform::openFileCount(), 0) << name;
    }
}

TEST_F(FileNameDialog, ShouldAskTheOverwriteQuestionAtRows14To16) {
    writeFile(dir() / "old.DAT", "data");
    type("old");
    terminal.queueKey(key::kEnter);
    EXPECT_THROW(askOutputFileName(console, program.fileName), ScriptExhausted);
    EXPECT_EQ(rowText(14, 21, 61), "\xC9" + std::string(39, '\xCD') + "\xBB");
    EXPECT_EQ(rowText(15, 21, 61), "\xBA File already exist. Overwrite (Y/N)?  \xBA");
    EXPECT_EQ(rowText(16, 21, 61), "\xC8" + std::string(39, '\xCD') + "\xBC");
}

// Length decides and not existence: with nothing in the file there is nothing to lose, so no
// question is asked.
TEST_F(FileNameDialog, ShouldTakeAnEmptyExistingFileAsAbsent) {
    writeFile(dir() / "empty.DAT", "");
    type("empty");
    terminal.queueKey(key::kEnter);
    askOutputFileName(console, program.fileName);
    EXPECT_EQ(program.fileName.outputFileName, "empty.DAT");
    EXPECT_EQ(alerts(), 0);
    EXPECT_EQ(platform::openFileCount(), 0);
}

TEST_F(FileNameDialog, ShouldReportAMissingDirectoryAfterRemovingTheBox) {
    // The slash passes the name rules, so the failure comes from opening the file and not from the
    // wrong-name message.
    type("nodir/x");
    terminal.queueKey(key::kEnter);
    try {
        askOutputFileName(console, program.fileName);
        // FAIL leaves the test at once, so the checks after the handler run only when the expected
        // error came.
        FAIL() << "the open should fail";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), platform::code::kPathNotFound);
    }
    EXPECT_TRUE(screenRestored());
    EXPECT_EQ(platform::openFileCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir() / "nodir"));
}

} // namespace
