// The program under test in a scratch directory of its own, started on the terminal emulator.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/vterm_session.h"

namespace e2e {

class ProgramCase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // How to start build/vokitra with cwd in the scratch directory.
    StartOptions programOptions(std::vector<std::string> args = {},
                                std::vector<std::pair<std::string, std::string>> env = {},
                                std::string term = "xterm-256color") const;

    // Starts it on the case's own session.
    void startProgram(std::vector<std::string> args = {},
                      std::vector<std::pair<std::string, std::string>> env = {},
                      std::string term = "xterm-256color");

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    std::string readFile(const std::string& name) const;
    void writeFile(const std::string& name, std::string_view bytes) const;

    // Waits until the text stands anywhere on the case's screen.
    ::testing::AssertionResult
    waitForScreenText(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);

    VtermSession s;

private:
    std::filesystem::path dir_;
};

} // namespace e2e
