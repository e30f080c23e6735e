// The suite's machine, each case's folders, the collector's files, and the program run in the
// background in the machine.
#include "guest/guest_case.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace guest {

// One machine serves the whole suite: it is started once, and each case then gets a new folder on
// the host and an emptied /case in the guest. The collector runs over files in the host folder, so
// a case reads its log and memory there directly. The program runs in the guest and leaves its
// output and exit status as files in /case, which are fetched by running commands on the machine.
std::unique_ptr<testing_support::TempDir> GuestCase::work_;
std::unique_ptr<GuestMachine> GuestCase::machine_;
std::string GuestCase::bootError_;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

void GuestCase::SetUpTestSuite() {
    work_ = std::make_unique<testing_support::TempDir>();
    try {
        machine_ = std::make_unique<GuestMachine>(MachineSetup{
            .image = VOKITRA_GUEST_IMAGE,
            .session = VOKITRA_GUEST_SESSION,
            .work = work_->path(),
            .preload = VOKITRA_PLAIN_FAKE_MODEM_LIBRARY,
            .qemuPreload = VOKITRA_QEMU_FAKE_MODEM_LIBRARY,
        });
    } catch (const std::exception& error) {
        // Kept rather than thrown, so that each case's SetUp fails with this text.
        bootError_ = error.what();
    }
}

void GuestCase::TearDownTestSuite() {
    if (machine_) {
        EXPECT_EQ(machine_->powerOff(), 0) << "the machine did not power itself off";
    }
    // The machine goes before the folder whose path it was given.
    machine_.reset();
    work_.reset();
}

void GuestCase::SetUp() {
    ASSERT_TRUE(machine_) << bootError_;
    scratch_ = std::make_unique<testing_support::TempDir>();
    emptyCaseFolder();
}

void GuestCase::emptyCaseFolder() const {
    ASSERT_EQ(machine_->run("rm -rf /case && mkdir /case && chmod 1777 /case").status, 0);
}

void GuestCase::TearDown() {
    // A program a failed case left running would hold the port for the next one.
    if (machine_)
        machine_->run("killall -q vokitra; while pidof vokitra >/dev/null; do usleep 10000; done",
                      5s);
    if (collector_) {
        EXPECT_EQ(stopCollector(), SIGTERM) << "the collector did not end as asked";
    }
}

void GuestCase::startCollector(GuestPort port, const std::string& memory,
                               const std::string& options) {
    if (collector_)
        stopCollector();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the collector starts.
    std::ofstream(scratch_->path() / "collector.mem", std::ios::binary) << memory;
    std::error_code ignored;
    // The old log goes, so that log() and waitForSent() count from this start; on a case's first
    // start there is none, hence the ignored error.
    fs::remove(scratch_->path() / "collector.log", ignored);
    collector_ = std::make_unique<e2e::SerialCollector>(machine_->serialCollector(
        port, scratch_->path(),
        (scratch_->path() / "collector.mem").string() +
            "?log=" + (scratch_->path() / "collector.log").string() + options));
}

int GuestCase::stopCollector() {
    const int status = collector_ ? collector_->stop() : -1;
    // Cleared so that TearDown does not stop it a second time; with no collector the result is -1.
    collector_.reset();
    return status;
}

std::vector<e2e::LogEvent> GuestCase::log() const {
    return e2e::readCollectorLog((scratch_->path() / "collector.log").string());
}

std::string GuestCase::memoryNow() const {
    return readFile(scratch_->path() / "collector.mem");
}

// The count is a total since the collector started, not an increase since the call.
bool GuestCase::waitForSent(std::size_t count, std::chrono::seconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (e2e::loggedBytes(log(), "tx").size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string GuestCase::records(int count) {
    std::string bytes;
    // Record 0 is "REC1000,ITEM-0" and record 97 is "REC1097,ITEM-0": the item repeats, the record
    // number does not.
    for (int i = 0; i < count; ++i)
        bytes += "REC" + std::to_string(1000 + i) + ",ITEM-" + std::to_string(i % 97) + "\n";
    return bytes;
}

CommandResult GuestCase::inCase(const std::string& command, std::chrono::seconds timeout) const {
    return machine_->run("cd /case && " + command, timeout);
}

std::string GuestCase::guestFile(const std::string& name) const {
    return inCase("cat " + name).output;
}

void GuestCase::startInBackground(const std::string& arguments) const {
    // The arguments go into the shell line as they are, so the caller quotes them.
    inCase("(vokitra " + arguments +
           " >out.txt 2>&1; echo $? >status) </dev/null >/dev/null 2>&1 &");
}

std::optional<int> GuestCase::waitForBackground(std::chrono::seconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const CommandResult status = inCase("cat status 2>/dev/null");
        // The shell creates the status file before echo fills it, so an empty one means not yet.
        if (status.status == 0 && !status.output.empty())
            return std::atoi(status.output.c_str());
        std::this_thread::sleep_for(50ms);
    }
    // The program is not stopped here; TearDown kills it.
    return std::nullopt;
}

} // namespace guest
