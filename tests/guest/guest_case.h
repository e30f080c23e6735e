// A case on the test machine: one machine booted for the whole suite, a scratch folder in the
// machine and one on the host for each case, and the collector on a port's far end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/collector_log.h"
#include "e2e/serial_collector.h"
#include "guest/guest_machine.h"
#include "support/scratch.h"

namespace guest {

class GuestCase : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static GuestMachine& machine() { return *machine_; }

    // Starts the collector on the port's far end with memory as its memory and options after
    // its log, as for sim: ports ("&dsr=off").
    void startCollector(GuestPort port, const std::string& memory, const std::string& options = "");
    // Switches it off with SIGTERM; the signal that ended it, as SerialCollector::stop says.
    int stopCollector();
    std::vector<e2e::LogEvent> log() const;
    std::string memoryNow() const;
    // Waits until the collector has sent count bytes.
    bool waitForSent(std::size_t count, std::chrono::seconds timeout = 30s) const;

    // count distinct records of 7-bit text, each ending in LF.
    static std::string records(int count);

    // Empties the case's folder in the machine, /case, as each case and each port's turn in
    // a case begins.
    void emptyCaseFolder() const;
    // A command run in the case's folder.
    CommandResult inCase(const std::string& command, std::chrono::seconds timeout = 60s) const;
    std::string guestFile(const std::string& name) const;

    // The program in the background in the case's folder; waitForBackground gives its exit
    // status once it has ended, or nullopt when it does not end in time.
    void startInBackground(const std::string& arguments) const;
    std::optional<int> waitForBackground(std::chrono::seconds timeout = 30s) const;

private:
    static std::unique_ptr<testing_support::TempDir> work_;
    static std::unique_ptr<GuestMachine> machine_;
    static std::string bootError_;
    std::unique_ptr<testing_support::TempDir> scratch_;
    std::unique_ptr<e2e::SerialCollector> collector_;
};

} // namespace guest
