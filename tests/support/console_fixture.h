// A console attached to a scripted terminal, in a scratch directory of its own.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/scripted_terminal.h"

namespace testing_support {

// Characters of a row (or part of it) as the console model holds them.
std::string rowText(int row, int fromColumn = 1, int toColumn = 80);

// Attribute of a cell as (foreground, background).
std::pair<int, int> colours(int row, int column);

// All 25 rows, for failure messages.
std::string screenDump();

// Fresh console on a scripted terminal, cwd in a new temporary directory.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path dir() const { return dir_; }
    std::string readFile(const std::filesystem::path& path) const;
    void writeFile(const std::filesystem::path& path, std::string_view bytes) const;

    ScriptedTerminal terminal;

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

} // namespace testing_support
