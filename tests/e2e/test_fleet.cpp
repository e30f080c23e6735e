// A fleet: eight screenless uploads at once, each from a vokitra-collector of its own over a
// network serial port at the line's own pace, sharing one diagnostics log and one lock folder.
#include <gtest/gtest.h>

#include <algorithm>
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

// The network unit's command, run each quarter of an hour against a collector with nothing in
// it: no file a run, no clear of nothing, and status 0. Standard output still gets the EOT.
TEST_F(Fleet, ShouldKeepNoFileAndClearNothingWhenTheCollectorHasNoRecords) {
    writeFile("empty.mem", "");
    writeFile("kept-empty.dat", "");
    CollectorProcess server(path("empty.mem").string() + "?log=" + path("empty.log").string());
    struct Case {
        std::string output;
        std::string summary;
        std::string standardOutput;
    };
    const std::vector<Case> cases{
        {"first.DAT", "vokitra: upload complete; no records, no file, nothing to clear, ", ""},
        {"second.DAT", "vokitra: upload complete; no records, no file, nothing to clear, ", ""},
        // A file that stood there empty is left as it was.
        {"kept-empty.dat", "vokitra: upload complete; no records, no file, nothing to clear, ", ""},
        {"-", "vokitra: upload complete; no records, standard output, nothing to clear, ", "\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::filesystem::remove(path("unit.out"));
        std::filesystem::remove(path("unit.err"));
        PlainProcess upload(
            PlainRun{.args = {VOKITRA_BINARY, "upload", "--com1", server.device(), "--wait-device",
                              "30", "--line", "9600,E,7,2", "--terminator", "LF", "--clear-after",
                              "--log", "uploads.log", "-o", c.output},
                     .workingDirectory = path(""),
                     .standardOutput = path("unit.out"),
                     .standardError = path("unit.err")});
        ASSERT_TRUE(upload.wait(std::chrono::seconds(30)));
        EXPECT_EQ(upload.exitStatus(), 0) << readFile("unit.err");
        const std::string said = readFile("unit.err");
        EXPECT_EQ(said.rfind(c.summary, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(readFile("unit.out"), c.standardOutput);
    }
    EXPECT_FALSE(std::filesystem::exists(path("first.DAT")));
    EXPECT_FALSE(std::filesystem::exists(path("second.DAT")));
    EXPECT_TRUE(std::filesystem::exists(path("kept-empty.dat")));
    EXPECT_EQ(readFile("kept-empty.dat"), "");
    // Four uploads, each an ENQ answered by EOT; no CLEAR ever went out.
    const auto log = readCollectorLog(path("empty.log").string());
    EXPECT_EQ(loggedBytes(log, "rx"), "\x05\x05\x05\x05");
    EXPECT_EQ(loggedBytes(log, "tx"), "\x04\x04\x04\x04");
}

} // namespace
} // namespace e2e
