// The real program inside tmux with TERM=xterm-256color, a common setting there: tmux does not
// do all that the xterm entry promises (it repeats only ASCII characters), and the screen must
// still be the one a full terminal emulator shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/program_terminal.h"

namespace e2e {
namespace {

class TmuxTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ =
            (std::filesystem::temp_directory_path() / "vokitra-tmux-XXXXXX").string();
        dir_ = mkdtemp(templ.data());
        std::ofstream(dir_ / "collector.mem");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::unique_ptr<ProgramTerminal> start(Emulator emulator, const std::string& name) {
        return openProgramTerminal(
            emulator, Launch{.term = "xterm-256color",
                             .directory = dir_,
                             .env = {{"VOKITRA_COM1", "sim:" + (dir_ / "collector.mem").string()}},
                             .statusFile = dir_ / ("status-" + name)});
    }

    std::filesystem::path dir_;
};

TEST_F(TmuxTerminal, ShouldShowTheMainMenuAsAFullTerminalEmulatorDoes) {
    const auto emulator = start(Emulator::Libvterm, "libvterm");
    const auto pane = start(Emulator::Tmux, "tmux");
    ASSERT_TRUE(waitUntil(
        *emulator,
        [](const ScreenShot& shot) {
            return shot.shows(8, 25, "Vokitra Interface Program") ? "" : "no menu yet\n";
        },
        "the menu in libvterm"));
    // Every cell with its colours, and the cursor.
    EXPECT_TRUE(waitForSame(*pane, *emulator, false, "the menu libvterm shows"));
}

} // namespace
} // namespace e2e
