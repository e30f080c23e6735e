// A console test with the simulated collector behind COM1 or COM2, and readers of its log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/console_fixture.h"

namespace testing_support {

// One line of the collector's log: "12.345 rx 05" is {12.345, "rx", "05"}.
struct CollectorEvent {
    double ms = 0;
    std::string kind;
    std::string value;
};

// The default settings (COM1: 9600,E,7,2, terminator LF, display on, save off), the registers
// chosen from them, the text window on the whole screen as the main menu leaves it, and no
// collector until connectCollector.
class CollectorTest : public ConsoleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the simulated collector with this memory behind the port, with an empty log; options
    // are the collector's own ("dsr=off", "term=CR&stall-after=3"), without the log.
    void connectCollector(std::string_view memory, std::string_view options = {}, int com = 1);

    // Applies changed settings: the line specification and the registers chosen from it.
    void useSettings();

    std::vector<CollectorEvent> events() const;
    // The bytes of the events of one kind ("rx": what the program sent; "tx": what the device
    // sent), in order.
    std::string bytes(std::string_view kind) const;
    std::vector<double> times(std::string_view kind) const;
    std::string memory() const { return readFile(memoryPath_); }

    // The device actions as the main menu runs them, on this program's full screen.
    void establishCommunication();
    void uploadAutomatic();
    void uploadInteractive();
    void clearDeviceMemory();

private:
    std::filesystem::path memoryPath_;
    std::filesystem::path logPath_;
};

// Records, each ending in terminator, count of them: "REC0001\n" and so on.
std::string numberedRecords(int count, char terminator = '\n');

} // namespace testing_support
