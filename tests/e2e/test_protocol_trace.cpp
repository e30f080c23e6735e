// The protocol trace of the real program on every backend (the simulated collector, a network
// port to vokitra-collector, a device path) and in the full screen: its header, then each byte,
// line change and setting, named from the program's side, in the collector's own order.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/ioctl.h>

#include "e2e/collector_log.h"
#include "e2e/collector_process.h"
#include "e2e/device_case.h"
#include "e2e/plain_process.h"
#include "e2e/pty_collector.h"
#include "support/fake_modem_preload.h"

namespace e2e {
namespace {

struct TraceLine {
    std::int64_t atUs;
    std::string event; // "received 41 'A'"
    std::int64_t gapUs;
};

// The line each port's part of the trace opens with.
std::string header(const std::string& target) {
    return "# vokitra " VOKITRA_VERSION " protocol trace of " + target +
           "; each line: milliseconds on the monotonic clock, the event, +milliseconds since the "
           "line before";
}

// Parses the digits on each side of the dot as integers, so "12.345" gives 12 * 1000 + 345 =
// 12345. This holds only with exactly three decimals. Integers let the gaps be compared for
// equality, with no rounding.
std::int64_t micros(const std::string& text) {
    const auto dot = text.find('.');
    return std::stoll(text.substr(0, dot)) * 1000 + std::stoll(text.substr(dot + 1));
}

class ProtocolTrace : public DeviceCase {
protected:
    // The timed lines of a trace of one port taken once, after the header that opens it.
    std::vector<TraceLine> trace(const std::string& target) const {
        std::vector<TraceLine> lines;
        std::istringstream in(readFile("trace.txt"));
        std::string opening;
        EXPECT_TRUE(std::getline(in, opening));
        EXPECT_EQ(opening, header(target));
        for (std::string line; std::getline(in, line);) {
            const auto first = line.find(' ');
            const auto last = line.rfind(" +");
            if (first == std::string::npos || last == std::string::npos || last <= first) {
                ADD_FAILURE() << "not a trace line: " << line;
                continue;
            }
            lines.push_back({micros(line.substr(0, first)),
                             line.substr(first + 1, last - first - 1),
                             micros(line.substr(last + 2))});
        }
        return lines;
    }

    // The bytes of the trace's sent or received lines, whose glyph goes with each.
    static std::string bytes(const std::vector<TraceLine>& lines, const std::string& direction) {
        std::string result;
        for (const TraceLine& l : lines)
            if (l.event.starts_with(direction + " "))
                result.push_back(static_cast<char>(
                    std::stoi(l.event.substr(direction.size() + 1, 2), nullptr, 16)));
        return result;
    }

    // What every trace of one automatic upload of stored shows, whatever the backend.
    void expectUploadTraced(const std::vector<TraceLine>& lines, const std::string& target,
                            const std::string& stored, int records) {
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.front().event, "taken " + target);
        EXPECT_EQ(lines.back().event, "released");
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].gapUs, lines[i].atUs - lines[i - 1].atUs) << lines[i].event;
        EXPECT_EQ(bytes(lines, "sent"),
                  "\x05" + std::string(static_cast<std::size_t>(records), '\x06'));
        EXPECT_EQ(bytes(lines, "received"), stored + "\x04");
        const auto has = [&lines](const std::string& event) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const TraceLine& l) { return l.event == event; });
        };
        for (const char* event :
             {"dtr 1", "rts 0", "rts 1", "dsr 1", "open 9600,E,7,2", "sent 05 ENQ", "sent 06 ACK",
              "received 0A LF", "received 04 EOT", "received 52 'R'"})
            EXPECT_TRUE(has(event)) << event;
    }

    // The trace's lines that the collector's log has too, line for line with it; the log names
    // a byte from the collector's side, so what the program sent it received (rx).
    void expectLinesOfTheLog(const std::vector<TraceLine>& lines) {
        std::vector<std::string> shared;
        for (const TraceLine& l : lines) {
            const std::string kind = l.event.substr(0, l.event.find(' '));
            if (kind == "sent" || kind == "received")
                shared.push_back((kind == "sent" ? "rx" : "tx") + l.event.substr(kind.size(), 3));
            else if (kind != "taken" && kind != "released" && kind != "dsr" && kind != "cts")
                shared.push_back(l.event);
        }
        std::vector<std::string> logged;
        for (const LogEvent& e : log())
            logged.push_back(e.what + " " + e.value);
        EXPECT_EQ(shared, logged);
    }

    // Runs the command to its end and returns its exit status. out.dat is relative and lands in
    // the case's directory, where readFile() finds it.
    int upload(const std::string& device, std::vector<std::pair<std::string, std::string>> env) {
        PlainProcess p(PlainRun{.args = {VOKITRA_BINARY, "upload", "--com1", device, "-o",
                                         "out.dat", "--trace", path("trace.txt").string()},
                                .env = std::move(env),
                                .workingDirectory = path(""),
                                .standardOutput = path("stdout"),
                                .standardError = path("stderr")});
        EXPECT_TRUE(p.wait());
        return p.exitStatus();
    }
};

TEST_F(ProtocolTrace, ShouldTraceAnUploadOnTheSimulatedCollectorAsItsLogHasIt) {
    const std::string stored = records(3);
    writeFile("collector.mem", stored);
    const std::string device = "sim:" + memory() + "?log=" + logPath();
    ASSERT_EQ(upload(device, {}), 0) << readFile("stderr");
    EXPECT_EQ(readFile("out.dat"), stored + "\x04");
    const auto lines = trace(device);
    expectUploadTraced(lines, device, stored, 3);
    expectLinesOfTheLog(lines);
}

TEST_F(ProtocolTrace, ShouldTraceAnUploadOverANetworkPortAsTheServersLogHasIt) {
    const std::string stored = records(3);
    writeFile("collector.mem", stored);
    CollectorProcess server(memory() + "?log=" + logPath());
    ASSERT_EQ(upload(server.device(), {}), 0) << readFile("stderr");
    EXPECT_EQ(readFile("out.dat"), stored + "\x04");
    const auto lines = trace(server.device());
    expectUploadTraced(lines, server.device(), stored, 3);
    expectLinesOfTheLog(lines);
}

TEST_F(ProtocolTrace, ShouldTraceAnUploadFromADevicePath) {
    // A pseudo-terminal with modem lines the preloaded stand-in answers: DSR and CTS up.
    const std::string modemLines = path("lines").string();
    std::ofstream(modemLines) << (TIOCM_DSR | TIOCM_CTS) << '\n';
    PtyCollector collector({"REC1\n", "REC2\n", "\x04"});
    PlainProcess p(PlainRun{
        .args = {VOKITRA_BINARY, "upload", "--com1", collector.device(), "-o", "out.dat", "--trace",
                 path("trace.txt").string()},
        .env = {{"VOKITRA_LOCK_DIR", path("").string()},
                {"LD_PRELOAD", testing_support::fakeModemPreload(VOKITRA_FAKE_MODEM_LIBRARY)},
                {"VOKITRA_FAKE_MODEM", modemLines}},
        .workingDirectory = path(""),
        .standardOutput = path("stdout"),
        .standardError = path("stderr")});
    collector.serve([&p] { return p.wait(std::chrono::milliseconds(0)); },
                    std::chrono::seconds(20));
    ASSERT_EQ(p.exitStatus(), 0) << readFile("stderr");
    const auto lines = trace(collector.device());
    expectUploadTraced(lines, collector.device(), "REC1\nREC2\n", 2);
    // CTS stays up whatever RTS does: the stand-in's lines are the file's.
    EXPECT_EQ(lines[3].event + " " + lines[4].event, "dsr 1 cts 1");
}

TEST_F(ProtocolTrace, ShouldTraceTheFullScreensUploadWhereTheEnvironmentSaysSo) {
    const std::string stored = records(2);
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", "COM1 9600 E72YESNO LF \r\n");
    const std::string device = "sim:" + memory() + "?log=" + logPath();
    startProgram({}, {{"VOKITRA_COM1", device}, {"VOKITRA_TRACE", path("trace.txt").string()}});
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.type("2");
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue."));
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    const auto lines = trace(device);
    expectUploadTraced(lines, device, stored, 2);
    expectLinesOfTheLog(lines);
}

} // namespace
} // namespace e2e
