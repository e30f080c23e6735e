// The real program inside tmux with TERM=xterm-256color, a common setting there: tmux does not
// do all that the xterm entry promises (it repeats only ASCII characters), and the screen must
// still be the one a full terminal emulator shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/program_case.h"
#include "e2e/screen_text.h"

namespace e2e {
namespace {

constexpr int kRows = 25;

// The output of a shell command, or "" when it failed.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    return ::pclose(pipe) == 0 ? out : std::string{};
}

std::string withoutTrailingBlanks(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

class TmuxTerminal : public ProgramCase {
protected:
    void TearDown() override {
        // A server that already ended with its only session is no failure here.
        if (started_ && std::system((tmux() + " kill-server 2>/dev/null").c_str()) != 0)
            started_ = false;
        ProgramCase::TearDown();
    }

    // A server of the case's own, with no status line, so that the pane has all 25 rows.
    std::string tmux() const {
        return "env -u TMUX tmux -L vokitra-e2e-" + std::to_string(::getpid()) + " -f " +
               path("tmux.conf").string();
    }

    void startInTmux(const std::string& environment) {
        writeFile("tmux.conf", "set -g status off\nset -g default-terminal tmux-256color\n"
                               "set -g escape-time 0\n");
        started_ = true;
        ASSERT_EQ(std::system((tmux() + " new-session -d -x 80 -y 25 -c " + path("").string() +
                               " 'env " + environment + " " + VOKITRA_BINARY + "'")
                                  .c_str()),
                  0);
    }

    // The pane's rows in code page 437 bytes, without their trailing blanks.
    std::vector<std::string> paneRows() const {
        std::vector<std::string> rows;
        const std::string text = commandOutput(tmux() + " capture-pane -p -t 0");
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            rows.push_back(withoutTrailingBlanks(cp437(text.substr(at, end - at))));
            at = end + 1;
        }
        rows.resize(kRows);
        return rows;
    }

    bool started_ = false;
};

TEST_F(TmuxTerminal, ShouldShowTheMainMenuAsAFullTerminalEmulatorDoes) {
    writeFile("collector.mem", "");
    const std::string port = "VOKITRA_COM1=sim:" + path("collector.mem").string();
    startProgram({}, {{"VOKITRA_COM1", "sim:" + path("collector.mem").string()}});
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    std::vector<std::string> wanted;
    for (int r = 1; r <= kRows; ++r)
        wanted.push_back(withoutTrailingBlanks(s.rowText(r)));

    startInTmux("TERM=xterm-256color " + port);
    // The pane is read until it shows the menu the emulator shows, or the time is up.
    std::vector<std::string> shown;
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while ((shown = paneRows()) != wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(shown[static_cast<std::size_t>(r)], wanted[static_cast<std::size_t>(r)])
            << "row " << r + 1;
}

} // namespace
} // namespace e2e
