// A fleet: eight screenless uploads at once, each from a vokitra-collector of its own over a
// network serial port at the line's own pace, sharing one diagnostics log and one lock folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/collector_log.h"
#include "e2e/collector_process.h"
#include "e2e/plain_process.h"
#include "e2e/program_case.h"

namespace e2e {
namespace {

constexpr int kUnits = 8;
constexpr int kRecords = 12;

class Fleet : public ProgramCase {
protected:
    static std::string unit(int i) { return "unit" + std::to_string(i); }

    // Records no other unit holds, so that a byte that went astray shows.
    static std::string records(int i) {
        std::string bytes;
        for (int r = 0; r < kRecords; ++r)
            bytes += "U" + std::to_string(i) + "-REC" + std::to_string(1000 + r) + ",ITEM\n";
        return bytes;
    }
};

TEST_F(Fleet, ShouldUploadEightCollectorsAtOnceEachIntoItsOwnFile) {
    std::filesystem::create_directory(path("locks"));
    std::vector<std::unique_ptr<CollectorProcess>> servers;
    for (int i = 0; i < kUnits; ++i) {
        writeFile(unit(i) + ".mem", records(i));
        servers.push_back(std::make_unique<CollectorProcess>(
            path(unit(i) + ".mem").string() +
            "?realtime=1&log=" + path(unit(i) + ".log").string()));
    }
    std::vector<std::unique_ptr<PlainProcess>> uploads;
    for (int i = 0; i < kUnits; ++i)
        uploads.push_back(std::make_unique<PlainProcess>(PlainRun{
            .args = {VOKITRA_BINARY, "upload", "--com1",
                     servers[static_cast<std::size_t>(i)]->device(), "-o", unit(i) + ".dat",
                     "--log", "fleet.log", "--trace", unit(i) + ".trace"},
            .env = {{"VOKITRA_LOCK_DIR", path("locks").string()}},
            .workingDirectory = path(""),
            .standardOutput = path(unit(i) + ".out"),
            .standardError = path(unit(i) + ".err")}));

    std::map<std::string, int> unitOfPort;
    for (int i = 0; i < kUnits; ++i) {
        SCOPED_TRACE(unit(i));
        const auto index = static_cast<std::size_t>(i);
        ASSERT_TRUE(uploads[index]->wait(std::chrono::seconds(60)));
        EXPECT_EQ(uploads[index]->exitStatus(), 0) << readFile(unit(i) + ".err");
        EXPECT_EQ(readFile(unit(i) + ".dat"), records(i) + "\x04");
        // Each collector talked to one program only: one ENQ, an ACK a record, its own bytes.
        const auto log = readCollectorLog(path(unit(i) + ".log").string());
        EXPECT_EQ(loggedBytes(log, "rx"), "\x05" + std::string(kRecords, '\x06'));
        EXPECT_EQ(loggedBytes(log, "tx"), records(i) + "\x04");
        // Each trace is its own port's, taken once.
        const std::string trace = readFile(unit(i) + ".trace");
        EXPECT_NE(trace.find(" taken " + servers[index]->device() + " +"), std::string::npos);
        EXPECT_EQ(trace.find(" taken "), trace.rfind(" taken "));
        unitOfPort[servers[index]->device()] = i;
    }

    // The shared diagnostics log: whole lines, each process's naming its own port only.
    const std::regex linePattern(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} \[(\d+)\] (.*)$)");
    const std::regex portPattern(R"(rfc2217://127\.0\.0\.1:\d+)");
    std::map<std::string, std::set<std::string>> portsOfPid;
    std::map<std::string, std::vector<std::string>> linesOfPid;
    std::istringstream in(readFile("fleet.log"));
    for (std::string line; std::getline(in, line);) {
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(line, fields, linePattern)) << line;
        const std::string text = fields[2];
        linesOfPid[fields[1]].push_back(text);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), portPattern);
             it != std::sregex_iterator(); ++it)
            portsOfPid[fields[1]].insert(it->str());
    }
    EXPECT_EQ(linesOfPid.size(), static_cast<std::size_t>(kUnits));
    std::set<std::string> portsSeen;
    for (const auto& [pid, ports] : portsOfPid) {
        SCOPED_TRACE(pid);
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_TRUE(unitOfPort.contains(*ports.begin()));
        portsSeen.insert(*ports.begin());
        EXPECT_EQ(linesOfPid[pid].back(), "upload command: exit status 0");
    }
    EXPECT_EQ(portsSeen.size(), static_cast<std::size_t>(kUnits));
    // Every lock taken was let go.
    EXPECT_TRUE(std::filesystem::is_empty(path("locks")));
}

} // namespace
} // namespace e2e
