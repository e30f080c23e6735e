// A console attached to a scripted terminal, in a scratch directory of its own.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "shell/program.h"
#include "support/scripted_terminal.h"

namespace testing_support {

// Characters of a row (or part of it) as the console model holds them.
std::string rowText(const screen::Console& console, int row, int fromColumn = 1, int toColumn = 80);

// Attribute of a cell as (foreground, background).
std::pair<int, int> colours(const screen::Console& console, int row, int column);

// All 25 rows, for failure messages.
std::string screenDump(const screen::Console& console);

// A program of its own, its console on a scripted terminal, cwd in a new temporary directory.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path dir() const { return dir_; }
    std::string readFile(const std::filesystem::path& path) const;
    void writeFile(const std::filesystem::path& path, std::string_view bytes) const;

    std::string rowText(int row, int fromColumn = 1, int toColumn = 80) const {
        return testing_support::rowText(console, row, fromColumn, toColumn);
    }
    std::pair<int, int> colours(int row, int column) const {
        return testing_support::colours(console, row, column);
    }
    std::string screenDump() const { return testing_support::screenDump(console); }

    ScriptedTerminal terminal;
    shell::Program program;
    screen::Console& console = program.console;
    params::ParameterSet& parameters = program.parameters;
    params::CommParameters& settings = program.parameters.commParameters;

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

} // namespace testing_support
