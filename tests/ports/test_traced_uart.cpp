// The protocol trace in front of a port: its header, then every line event named from the
// program's side, in the collector's own order, with the gap since the line before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ports/traced_uart.h"
#include "ports/uart.h"
#include "support/scratch.h"

namespace ports {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kEot = 4;
constexpr std::uint8_t kEnq = 5;
constexpr std::uint8_t kAck = 6;
constexpr std::string_view kProgram = "vokitra 9.99";

std::vector<std::string> lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// "12.345" as microseconds.
std::int64_t micros(std::string text) {
    const auto dot = text.find('.');
    return std::stoll(text.substr(0, dot)) * 1000 + std::stoll(text.substr(dot + 1));
}

// A trace file and the simulated collector with its own log, both in a scratch folder, on a clock
// that moves a little at every look.
struct TraceRig {
    explicit TraceRig(std::string_view memory, std::string_view options = "") {
        std::ofstream(dir.path() / "collector.mem") << memory;
        std::string failure;
        traceFile = ProtocolTrace::open(tracePath().string(), kProgram, failure);
        EXPECT_EQ(failure, "");
        target = "sim:" + (dir.path() / "collector.mem").string() + "?log=" + logPath().string() +
                 std::string(options);
        uart = openUart(
            target, [this] { return nowUs += 125; }, traceFile ? &*traceFile : nullptr);
    }

    // The trace, read once the port is let go.
    std::vector<std::string> trace() {
        uart.reset();
        return lines(tracePath());
    }

    fs::path tracePath() const { return dir.path() / "trace.txt"; }
    fs::path logPath() const { return dir.path() / "collector.log"; }

    testing_support::TempDir dir;
    std::optional<ProtocolTrace> traceFile;
    std::string target;
    std::int64_t nowUs = 7'000'000;
    std::unique_ptr<Uart> uart;
};

// The header each part of a trace opens with.
std::string header(const std::string& target) {
    return "# " + std::string(kProgram) + " protocol trace of " + target +
           "; each line: milliseconds on the monotonic clock, the event, +milliseconds since the "
           "line before";
}

// The trace's events without their times and gaps ("sent 05 ENQ"), and without the header.
std::vector<std::string> events(const std::vector<std::string>& trace) {
    std::vector<std::string> result;
    for (const std::string& line : trace) {
        if (line.starts_with("#"))
            continue;
        auto w = words(line);
        std::string event;
        for (std::size_t i = 1; i + 1 < w.size(); ++i)
            event += (i > 1 ? " " : "") + w[i];
        result.push_back(event);
    }
    return result;
}

TEST(ProtocolTrace, ShouldTraceAnUploadLineByLineAsTheCollectorLogsIt) {
    TraceRig rig("A1\nB\n");
    Uart& uart = *rig.uart;
    // The program's side of an automatic upload, with the reads of the modem lines it makes.
    uart.setModemControl(true, false);
    uart.modemStatus();
    uart.configure(LineSettings{});
    uart.readByte();
    uart.writeByte(kEnq);
    for (int guard = 0; guard < 100; ++guard) {
        uart.setModemControl(true, true);
        const bool ready = uart.byteReady();
        uart.setModemControl(true, false);
        ASSERT_TRUE(ready);
        const std::uint8_t byte = uart.readByte();
        if (byte == kEot)
            break;
        if (byte == '\n')
            uart.writeByte(kAck);
        uart.modemStatus();
    }
    std::vector<std::string> trace = rig.trace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.front(), header(rig.target));
    trace.erase(trace.begin());

    // Every line after the header: the time, the event, the gap since the line before.
    std::int64_t previousUs = -1;
    for (const std::string& line : trace) {
        SCOPED_TRACE(line);
        const auto w = words(line);
        ASSERT_GE(w.size(), 3u);
        ASSERT_EQ(w.back().front(), '+');
        const std::int64_t atUs = micros(w.front());
        EXPECT_EQ(micros(w.back().substr(1)), previousUs < 0 ? 0 : atUs - previousUs);
        previousUs = atUs;
    }
    const auto traced = events(trace);
    EXPECT_EQ(traced.front(), "taken " + rig.target);
    EXPECT_EQ(traced.back(), "released");
    for (const char* byte :
         {"sent 05 ENQ", "received 41 'A'", "received 31 '1'", "received 0A LF", "sent 06 ACK",
          "received 42 'B'", "received 04 EOT", "dsr 1", "cts 0", "open 9600,E,7,2"})
        EXPECT_NE(std::find(traced.begin(), traced.end(), byte), traced.end()) << byte;

    // The lines the collector logs too, in its order, the bytes under the collector's names
    // for them (what the program sent the device received): each byte the program took stands
    // where the device sent it, before the drop of RTS that came ahead of the read.
    std::vector<std::string> shared;
    for (const std::string& event : traced) {
        const auto w = words(event);
        if (w[0] == "sent" || w[0] == "received")
            shared.push_back((w[0] == "sent" ? "rx " : "tx ") + w[1]);
        else if (w[0] != "taken" && w[0] != "released" && w[0] != "dsr" && w[0] != "cts")
            shared.push_back(event);
    }
    std::vector<std::string> logged;
    for (const std::string& line : lines(rig.logPath()))
        logged.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(shared, logged);
}

TEST(ProtocolTrace, ShouldTraceTheLinesAsTheyChangeAndOnlyTheBytesTaken) {
    TraceRig rig("Z\n", "&dsr-delay=1");
    Uart& uart = *rig.uart;
    uart.setModemControl(true, false);
    uart.setModemControl(true, false);
    uart.modemStatus();
    uart.modemStatus();
    rig.nowUs += 2000;
    uart.modemStatus();
    uart.readByte(); // nothing held: nothing taken
    uart.writeByte(kEnq);
    uart.setModemControl(true, true);
    uart.modemStatus();
    uart.setModemControl(true, false);
    EXPECT_EQ(uart.readByte(), 'Z'); // held, though nobody looked
    uart.setModemControl(true, false);
    const std::vector<std::string> expected{
        "taken " + rig.target, "dtr 1", "rts 0", "dsr 0", "cts 0",           "dsr 1",
        "sent 05 ENQ",         "rts 1", "cts 1", "rts 0", "received 5A 'Z'", "released"};
    EXPECT_EQ(events(rig.trace()), expected);
}

// A pseudo-terminal has no modem lines: the device backend reads nothing and takes DSR and CTS
// as up, and the trace says so instead of showing lines that were never read.
TEST(ProtocolTrace, ShouldMarkTheLinesOfADeviceWithoutModemLinesAsAssumed) {
    testing_support::TempDir dir;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
    const fs::path tracePath = dir.path() / "trace.txt";
    std::string failure;
    std::optional<ProtocolTrace> traceFile =
        ProtocolTrace::open(tracePath.string(), kProgram, failure);
    ASSERT_TRUE(traceFile) << failure;
    {
        const auto uart = openUart(device, {}, &*traceFile);
        uart->setModemControl(true, false);
        EXPECT_EQ(uart->modemStatus(), kModemDsr | kModemCts);
        uart->modemStatus();
    }
    ::close(master);
    const std::vector<std::string> trace = lines(tracePath);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), header(device));
    const std::vector<std::string> expected{"taken " + device,
                                            "dtr 1",
                                            "rts 0",
                                            "dsr 1 (assumed: no modem lines)",
                                            "cts 1 (assumed: no modem lines)",
                                            "released"};
    EXPECT_EQ(events(trace), expected);
}

TEST(ProtocolTrace, ShouldNameEachByteByItsGlyph) {
    const std::vector<std::pair<std::uint8_t, std::string>> cases{
        {0x00, "NUL"}, {0x04, "EOT"}, {0x09, "TAB"}, {0x0D, "CR"},  {0x1B, "ESC"},
        {0x1F, "US"},  {0x20, "' '"}, {0x27, "'''"}, {0x41, "'A'"}, {0x7E, "'~'"},
        {0x7F, "DEL"}, {0x80, ""},    {0xFF, ""},
    };
    for (const auto& [byte, glyph] : cases)
        EXPECT_EQ(byteGlyph(byte), glyph) << int(byte);
}

TEST(ProtocolTrace, ShouldSayWhyATraceCannotBeOpenedAndTraceNothingWithout) {
    testing_support::TempDir dir;
    std::string failure;
    const auto traceFile =
        ProtocolTrace::open((dir.path() / "no" / "trace.txt").string(), kProgram, failure);
    EXPECT_NE(failure, "");
    EXPECT_FALSE(traceFile.has_value());
    std::ofstream(dir.path() / "m") << "A\n";
    const auto uart = openUart("sim:" + (dir.path() / "m").string(), {});
    uart->setModemControl(true, true);
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

} // namespace
} // namespace ports
