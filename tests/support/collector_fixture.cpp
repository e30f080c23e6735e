// The simulated collector behind a port for a test, and its log read back as events.
#include "support/collector_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "link/establish_communication.h"
#include "params/comm_parameters.h"
#include "shell/menu_actions.h"
#include "shell/screen_observer.h"

namespace testing_support {

namespace {

// Puts a simulated collector behind COM1 or COM2 by naming a memory file and a log file in that
// port's environment variable. A test starts from default settings with both variables cleared,
// calls connectCollector, then runs a device action. Afterwards events parses the log, and bytes
// and times pick one kind of event out of it. Settings changed in between reach the port through
// useSettings.
constexpr const char* kPortVariables[] = {"VOKITRA_COM1", "VOKITRA_COM2"};

} // namespace

// The base class goes first because dir() is empty until it has made the scratch directory. The
// defaults must be in place before useSettings derives the registers from them.
void CollectorTest::SetUp() {
    ConsoleTest::SetUp();
    for (const char* variable : kPortVariables)
        ::unsetenv(variable);
    settings = params::CommParameters{};
    params::setDefaultParameters(settings);
    program.fileName.outputFileName.clear();
    useSettings();
    console.resetTextWindow();
    memoryPath_ = dir() / "memory.bin";
    logPath_ = dir() / "collector.log";
}

// Ports are closed before the base class deletes the directory holding the collector's files. The
// variables belong to the whole process and would otherwise reach the next test.
void CollectorTest::TearDown() {
    program.link.port.closeAll();
    for (const char* variable : kPortVariables)
        ::unsetenv(variable);
    ConsoleTest::TearDown();
}

void CollectorTest::useSettings() {
    params::composeLineSpec(settings);
    // The registers are chosen from the line specification, so it has to be composed from the
    // settings first.
    program.link.port.selectRegisters(settings.lineSpec);
}

// com must be 1 or 2, as com - 1 indexes the variable names.
void CollectorTest::connectCollector(std::string_view memory, std::string_view options, int com) {
    writeFile(memoryPath_, memory);
    // Connecting again within a test must not leave the earlier run's events in the log.
    std::filesystem::remove(logPath_);
    std::string target = "sim:" + memoryPath_.string() + "?log=" + logPath_.string();
    // The log already follows the question mark, so further options join with an ampersand, as in
    // ?log=...&dsr=off.
    if (!options.empty())
        target += "&" + std::string(options);
    ::setenv(kPortVariables[com - 1], target.c_str(), 1);
}

void CollectorTest::establishCommunication() {
    shell::ScreenObserver observer(console);
    devlink::establishCommunication(program.link, settings.lineSpec, observer);
}

void CollectorTest::uploadAutomatic() {
    shell::runUploadAction(program, shell::UploadMode::Automatic);
}

void CollectorTest::uploadInteractive() {
    shell::runUploadAction(program, shell::UploadMode::Interactive);
}

void CollectorTest::clearDeviceMemory() {
    shell::runClearMemoryAction(program);
}

std::vector<CollectorEvent> CollectorTest::events() const {
    std::vector<CollectorEvent> result;
    std::istringstream lines(readFile(logPath_));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        CollectorEvent event;
        fields >> event.ms >> event.kind;
        // The value is the rest of the line, inner spaces included, and stays empty when nothing
        // follows the kind.
        std::getline(fields >> std::ws, event.value);
        result.push_back(event);
    }
    return result;
}

std::string CollectorTest::bytes(std::string_view kind) const {
    std::string result;
    // Values are read as hexadecimal, so 05 becomes byte 5. A kind whose value does not start with
    // a hex number makes stoi throw.
    for (const auto& event : events())
        if (event.kind == kind)
            result.push_back(static_cast<char>(std::stoi(event.value, nullptr, 16)));
    return result;
}

std::vector<double> CollectorTest::times(std::string_view kind) const {
    std::vector<double> result;
    for (const auto& event : events())
        if (event.kind == kind)
            result.push_back(event.ms);
    return result;
}

std::string numberedRecords(int count, char terminator) {
    std::string records;
    for (int i = 1; i <= count; ++i) {
        // Numbers above 9999 widen the record instead of being cut: the longest int still needs
        // only 14 bytes with its terminating zero.
        char text[16];
        std::snprintf(text, sizeof text, "REC%04d", i);
        records += text;
        records.push_back(terminator);
    }
    return records;
}

} // namespace testing_support
