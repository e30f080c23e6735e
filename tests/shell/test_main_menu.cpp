// The main menu's keys, its drawing in both schemes, and the main flow around it.
#include <gtest/gtest.h>

#include <filesystem>

#include "params/comm_parameters.h"
#include "screen/backdrop.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "shell/main_flow.h"
#include "shell/main_menu.h"
#include "support/console_fixture.h"

using namespace shell;
using testing_support::colours;
using testing_support::rowText;
using testing_support::screenDump;
namespace key = testing_support::key;

namespace {

// Checks the key table of the main menu directly, then runs the whole program on a scripted
// terminal and inspects the console. A flow test queues its keys and checks first and calls run
// last, since the program consumes the script while it runs. A queued check fires when the program
// next polls for a key, so it sees the screen left by the keys before it. Each script ends with a
// key that quits, because a wait with no key left and no wake time throws ScriptExhausted.
TEST(MenuKeys, ShouldMapEveryKeyAsTheMenuReadsIt) {
    struct Case {
        std::string key;
        MenuKeyAction action;
        int item;
    };
    // The item is 0 except where a digit chooses one. Enter gives Choose with 0, which leaves the
    // choice to the highlighted bar, and 5 gives Quit rather than Choose with 5. The lone zero
    // byte is built by count because a plain literal would convert to an empty string.
    const std::vector<Case> cases{
        {key::kDown, MenuKeyAction::Next, 0},    {key::kUp, MenuKeyAction::Previous, 0},
        {key::kPgDn, MenuKeyAction::Last, 0},    {key::kPgUp, MenuKeyAction::First, 0},
        {"1", MenuKeyAction::Choose, 1},         {"4", MenuKeyAction::Choose, 4},
        {"5", MenuKeyAction::Quit, 0},           {key::kEsc, MenuKeyAction::Quit, 0},
        {key::kEnter, MenuKeyAction::Choose, 0}, {std::string(1, '\0'), MenuKeyAction::Ignore, 0},
        {key::kHome, MenuKeyAction::Beep, 0},    {key::kEnd, MenuKeyAction::Beep, 0},
        {key::kF1, MenuKeyAction::Beep, 0},      {"a", MenuKeyAction::Beep, 0},
        {"6", MenuKeyAction::Beep, 0},           {"0", MenuKeyAction::Beep, 0},
    };
    for (const auto& c : cases) {
        const auto effect = menuKeyEffect(c.key);
        EXPECT_EQ(effect.action, c.action) << "key " << testing::PrintToString(c.key);
        EXPECT_EQ(effect.item, c.item) << "key " << testing::PrintToString(c.key);
    }
}

class MainFlow : public testing_support::ConsoleTest {
protected:
    int run(std::string_view tail = "") { return runProgram(program, tail, terminal); }

    // The item whose bar shows the highlight colours, 0 when none does.
    int highlightedItem() const {
        // Item n sits on row 9 + n, and column 30 lies inside its bar. A second lit bar turns the
        // result into -1, so a highlight not erased after a move fails the comparison: bars 1 and
        // 3 lit give 1, then -1.
        int found = 0;
        for (int item = 1; item <= 5; ++item)
            if (colours(9 + item, 30) ==
                std::make_pair(console.scheme.highlightFg, console.scheme.highlightBg))
                found = found == 0 ? item : -1;
        return found;
    }
};

TEST_F(MainFlow, ShouldDrawTheFirstScreenCellForCell) {
    for (const char* tail : {"", " x/by"}) {
        SCOPED_TRACE(tail);
        // The check captures by reference, which holds because run consumes it within the same
        // pass of the loop.
        terminal.queueCheck([&] {
            const auto& s = console.scheme;
            for (int r = 1; r <= 23; ++r) {
                // The four backdrop kinds repeat down the rows: row 1 takes kind 0, row 4 kind 3,
                // row 5 kind 0 again. Only columns 1 to 19 and 57 to 80 are compared, as the
                // window covers 20 to 56; column 57 is index 56 of the pattern.
                const std::string pattern =
                    screen::backdropRow(static_cast<screen::BackdropKind>((r - 1) % 4));
                EXPECT_EQ(rowText(r, 1, 19), pattern.substr(0, 19)) << r;
                EXPECT_EQ(rowText(r, 57, 80), pattern.substr(56)) << r;
            }
            EXPECT_EQ(rowText(7, 20, 56), "\xC9" + std::string(35, '\xCD') + "\xBB");
            EXPECT_EQ(rowText(8, 20, 56), "\xBA    Vokitra Interface Program      \xBA");
            EXPECT_EQ(rowText(9, 20, 56), "\xC7" + std::string(35, '\xC4') + "\xB6");
            EXPECT_EQ(rowText(10, 20, 56), "\xBA 1. Setup Parameters               \xBA");
            EXPECT_EQ(rowText(13, 20, 56), "\xBA 4. Clear Vokitra's memory         \xBA");
            EXPECT_EQ(rowText(14, 20, 56), "\xBA 5. Quit                           \xBA");
            // The version is set into the bottom border without changing its width: 1 + 26 + 8 + 1
            // + 1 makes the same 37 columns as the top border.
            EXPECT_EQ(rowText(15, 20, 56), "\xC8" + std::string(26, '\xCD') + "[v 2.10]\xCD\xBC");
            EXPECT_EQ(rowText(24), std::string(80, ' '));
            EXPECT_EQ(rowText(25, 1, 43), "COMMUNICATION PARAMETERS = COM1: 9600,E,7,2");
            EXPECT_EQ(rowText(25, 56, 80), "RECORD TERMINATOR = LF   ");
            EXPECT_EQ(colours(1, 1), std::make_pair(s.backdropFg, s.backdropBg));
            EXPECT_EQ(colours(8, 25), std::make_pair(s.windowFg, s.windowBg));
            EXPECT_EQ(colours(10, 20), std::make_pair(s.windowFg, s.windowBg));
            // The bar runs from column 21 to 55, so the cells at 20 and 56 are checked too: the
            // borders must keep the window colours.
            EXPECT_EQ(colours(10, 21), std::make_pair(s.highlightFg, s.highlightBg));
            EXPECT_EQ(colours(10, 55), std::make_pair(s.highlightFg, s.highlightBg));
            EXPECT_EQ(colours(10, 56), std::make_pair(s.windowFg, s.windowBg));
            EXPECT_EQ(colours(25, 1), std::make_pair(s.statusFg, s.statusBg));
            EXPECT_EQ(colours(24, 1).second, 0);
            EXPECT_FALSE(console.state().image.cursor.visible);
        });
        terminal.queueKey(key::kEsc);
        EXPECT_EQ(run(tail), 0);
        // The scheme outlives the run. The empty tail leaves window background 1, the other tail
        // 7.
        EXPECT_EQ(console.scheme.windowBg, *tail ? 7 : 1);
    }
}

TEST_F(MainFlow, ShouldMoveTheHighlightWithWrapAndBeepAtOtherKeys) {
    struct Step {
        std::string key;
        int highlighted;
    };
    // Each step gives the item expected after its key, starting from item 1. Up from 1 wraps to 5
    // and Down from 5 wraps to 1, while Home and x leave the bar on 2. The checks hold references
    // into this vector, so it must live until run returns.
    const std::vector<Step> steps{{key::kUp, 5},   {key::kDown, 1}, {key::kPgDn, 5},
                                  {key::kDown, 1}, {key::kDown, 2}, {key::kPgUp, 1},
                                  {key::kDown, 2}, {key::kHome, 2}, {"x", 2}};
    terminal.queueCheck([this] { EXPECT_EQ(highlightedItem(), 1); });
    for (const auto& step : steps) {
        terminal.queueKey(step.key);
        terminal.queueCheck([this, &step] {
            EXPECT_EQ(highlightedItem(), step.highlighted)
                << testing::PrintToString(step.key) << "\n"
                << screenDump();
        });
    }
    terminal.queueKey("5");
    EXPECT_EQ(run(), 0);
    // One bell each for Home and x; the wrapping moves make no sound.
    EXPECT_EQ(terminal.bells, 2);
}

TEST_F(MainFlow, ShouldQuitWithEnterOnItem5AndClearTheScreenLightGrey) {
    // PgDn moves the bar to item 5, so Enter, which carries no item number, quits through the
    // highlighted one.
    terminal.queueKeys({key::kPgDn, key::kEnter});
    EXPECT_EQ(run(), 0);
    for (int r = 1; r <= 25; ++r)
        ASSERT_EQ(rowText(r), std::string(80, ' ')) << r;
    EXPECT_EQ(colours(12, 40), std::make_pair(7, 0));
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_FALSE(terminal.keysLeft());
}

TEST_F(MainFlow, ShouldLeaveAnEmptySettingsFileOnAFirstStart) {
    terminal.queueKey(key::kEsc);
    run();
    // file_size throws when the file is missing, so this proves that the file was created as well
    // as that it is empty.
    EXPECT_EQ(std::filesystem::file_size("VOKITRA.DAT"), 0u);
}

TEST_F(MainFlow, ShouldSaveTheSettingsAfterItem1) {
    terminal.queueKeys({"1", key::kF10, key::kEsc});
    run();
    // Values are padded to fixed widths: 9600 is followed by one space where 300 would have two,
    // so the parity letter keeps its column.
    EXPECT_EQ(readFile("VOKITRA.DAT"), std::string("COM1 9600 E72YESNO LF \r\n"));
}

TEST_F(MainFlow, ShouldReportAFailedLoadAndContinueWithEmptySettings) {
    // A directory under the settings file's name makes the load fail. The relative name is enough
    // because the fixture has made its scratch directory the current one.
    std::filesystem::create_directory("VOKITRA.DAT");
    terminal.queueCheck([this] {
        EXPECT_EQ(rowText(4, 15, 16), "\xC9\xCD") << screenDump();
        EXPECT_EQ(rowText(5, 15, 67),
                  "\xBA DOS error # 75 has occured. Please refer to your  \xBA");
    });
    terminal.queueKey(key::kF10); // any key dismisses it
    terminal.queueCheck([this] {
        EXPECT_EQ(highlightedItem(), 1);
        // After a failed load the fields stay blank; the defaults of a first start are not filled
        // in.
        EXPECT_EQ(rowText(25, 1, 32), "COMMUNICATION PARAMETERS = : ,,,");
        EXPECT_EQ(rowText(25, 56, 80), "RECORD TERMINATOR =      ");
    });
    terminal.queueKey(key::kEsc);
    EXPECT_EQ(run(), 0);
    // Tones are recorded as frequency and ticks in the order played, so a second error report
    // would lengthen this list and fail.
    EXPECT_EQ(terminal.tones, (std::vector<std::pair<int, int>>{{600, 1}, {32767, 1}, {600, 1}}));
}

TEST_F(MainFlow, ShouldRestartOnItem1AfterAnErrorWithTheParametersKept) {
    writeFile("VOKITRA.DAT", "COM2 300  N81NO NO CR \r\n");
    // A digit acts at once, even with another item highlighted; the save then meets a directory.
    terminal.queueKeys({key::kDown, key::kDown, "1"});
    // This runs at the first key poll after item 1 is chosen, when the settings have already been
    // loaded, so only the save fails. The file has to go first, as create_directory does not
    // replace a file.
    terminal.queueCheck([this] {
        std::filesystem::remove("VOKITRA.DAT");
        std::filesystem::create_directory("VOKITRA.DAT");
    });
    terminal.queueKey(key::kF10);
    terminal.queueCheck(
        [this] { EXPECT_EQ(rowText(5, 17, 30), "DOS error # 75") << screenDump(); });
    terminal.queueKey(" ");
    // The two Downs had put the bar on item 3, so item 1 shows a fresh start of the menu. COM2 can
    // only come from memory now, since its file is gone.
    terminal.queueCheck([this] {
        EXPECT_EQ(highlightedItem(), 1);
        EXPECT_EQ(rowText(25, 28, 42), "COM2: 300,N,8,1");
        EXPECT_EQ(rowText(25, 76, 77), "CR");
    });
    terminal.queueKey(key::kEsc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(settings.port, "COM2");
}

} // namespace
