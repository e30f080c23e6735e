// The simulated collector behind a port for a test, and its log read back as events.
#include "support/collector_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "screen/console.h"
#include "upload/file_name_dialog.h"

namespace testing_support {

namespace {

// Puts a simulated collector behind a serial port by writing its memory to a file and naming that
// file, with a log, in the port's environment variable. The variables are listed in port order, so
// port com uses entry com - 1. They belong to the whole process, as do the settings, so SetUp
// resets both and TearDown clears the variables again. The log is read afresh by each call of
// events, on which bytes and times are built, so they show what has been logged up to then.
constexpr const char* kPortVariables[] = {"VOKITRA_COM1", "VOKITRA_COM2"};

} // namespace

void CollectorTest::SetUp() {
    // The base class comes first: it creates the directory that dir() returns for the two paths
    // below.
    ConsoleTest::SetUp();
    for (const char* variable : kPortVariables)
        ::unsetenv(variable);
    params::commParameters = params::CommParameters{};
    params::setDefaultParameters();
    upload::outputFileName.clear();
    useSettings();
    screen::Console::resetTextWindow();
    memoryPath_ = dir() / "memory.bin";
    logPath_ = dir() / "collector.log";
}

void CollectorTest::TearDown() {
    // Ports are closed before the base class removes the directory holding the collector's memory
    // and log.
    devlink::SerialPort::closeAll();
    for (const char* variable : kPortVariables)
        ::unsetenv(variable);
    ConsoleTest::TearDown();
}

void CollectorTest::useSettings() {
    // The specification is composed first because the registers are selected from it.
    params::composeLineSpec();
    devlink::SerialPort::selectRegisters(params::commParameters.lineSpec);
}

void CollectorTest::connectCollector(std::string_view memory, std::string_view options, int com) {
    writeFile(memoryPath_, memory);
    // A log left by an earlier connection in the same test would otherwise mix its events with the
    // new ones.
    std::filesystem::remove(logPath_);
    std::string target = "sim:" + memoryPath_.string() + "?log=" + logPath_.string();
    if (!options.empty())
        target += "&" + std::string(options);
    ::setenv(kPortVariables[com - 1], target.c_str(), 1);
}

std::vector<CollectorEvent> CollectorTest::events() const {
    std::vector<CollectorEvent> result;
    // A log that does not exist yet reads as empty text and gives no events.
    std::istringstream lines(readFile(logPath_));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        CollectorEvent event;
        fields >> event.ms >> event.kind;
        // Skips the blank after the kind, then takes the rest of the line, so a value may itself
        // contain spaces.
        std::getline(fields >> std::ws, event.value);
        result.push_back(event);
    }
    return result;
}

std::string CollectorTest::bytes(std::string_view kind) const {
    std::string result;
    // Values are read as hexadecimal, "05" giving byte 5. A kind whose values are not hexadecimal
    // numbers makes stoi throw.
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
        char text[16];
        // Four digits is a minimum width: record 10000 becomes REC10000 and is one byte longer
        // than the others.
        std::snprintf(text, sizeof text, "REC%04d", i);
        records += text;
        records.push_back(terminator);
    }
    return records;
}

} // namespace testing_support
