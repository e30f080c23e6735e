// The screenless upload and clear of the real program with no terminal at all: every ending's exit
// status, the file, the collector's log and memory, the clear after a complete upload only, the
// line from the command line, the detection tried again, and the progress lines on and off a
// terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "e2e/collector_log.h"
#include "e2e/collector_process.h"
#include "e2e/plain_process.h"
#include "e2e/program_case.h"
#include "e2e/pty_collector.h"

namespace e2e {
namespace {

class HeadlessCommands : public ProgramCase {
protected:
    std::string memory() const { return path("collector.mem").string(); }
    std::string logPath() const { return path("collector.log").string(); }
    std::string collector(const std::string& options = "") const {
        return "sim:" + memory() + "?log=" + logPath() + options;
    }
    std::vector<LogEvent> log() const { return readCollectorLog(logPath()); }
    bool erased() const {
        const auto events = log();
        return std::any_of(events.begin(), events.end(),
                           [](const LogEvent& e) { return e.what == "erased"; });
    }

    PlainRun plain(std::vector<std::string> words) const {
        words.insert(words.begin(), VOKITRA_BINARY);
        return PlainRun{.args = std::move(words),
                        .workingDirectory = path(""),
                        .standardOutput = path("stdout"),
                        .standardError = path("stderr")};
    }
    // Runs the words to their end; the exit status, or 128 + the signal that ended it.
    int run(std::vector<std::string> words) {
        PlainProcess p(plain(std::move(words)));
        EXPECT_TRUE(p.wait());
        return p.exitSignal() != 0 ? 128 + p.exitSignal() : p.exitStatus();
    }
    std::string errors() const { return readFile("stderr"); }

    static std::string records(int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += "REC" + std::to_string(100000 + i) + ",ITEM-" + std::to_string(i % 97) + "\n";
        return bytes;
    }
};

TEST_F(HeadlessCommands, ShouldMapEveryEndingToItsStatusAndClearOnlyAfterACompleteUpload) {
    const std::string stored = records(5); // 5 records of 19 bytes
    struct Case {
        const char* name;
        std::string options;
        std::string output;
        int status;
        std::string saved;     // the output file's bytes; "-" when no file may exist
        std::string received;  // what the program sent: ENQ, ACKs
        const char* errorText; // in the summary
    };
    const std::string enqAcks5 = "\x05\x06\x06\x06\x06\x06";
    const std::vector<Case> cases{
        {"complete", "", "out.dat", 0, stored + "\x04", enqAcks5 + "CLEAR\rOK\r",
         "upload complete"},
        {"not detected", "&dsr=off", "out.dat", 3, "-", "",
         "upload ended: COM1: no collector answered (no DSR within 4 s)"},
        {"disconnected", "&drop-dsr-after=30", "out.dat", 4, stored.substr(0, 30), "\x05\x06",
         "disconnected"},
        {"cable pulled after a record", "&drop-dsr-after=17&stall-after=17", "out.dat", 4,
         stored.substr(0, 17), "\x05\x06", "disconnected"},
        {"silent", "&stall-after=30", "out.dat", 5, stored.substr(0, 30), "\x05\x06",
         "fell silent"},
        {"silent after one byte", "&stall-after=1", "out.dat", 5, stored.substr(0, 1), "\x05",
         "fell silent; 0 records, 1 byte, file out.dat"},
        {"missing directory", "", "no/out.dat", 1, "-", "",
         "upload failed: DOS error 76: no/out.dat: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("collector.mem", stored);
        std::filesystem::remove(logPath());
        std::filesystem::remove(path("stderr"));
        std::filesystem::remove(path("out.dat"));
        std::filesystem::remove(path("diag.log"));
        EXPECT_EQ(run({"upload", "--com1", collector(c.options), "-o", c.output, "--clear-after",
                       "--stall-timeout", "0.5", "--log", "diag.log"}),
                  c.status)
            << errors();
        // The diagnostics log counts what the summary counts.
        const std::string kept = c.saved == "-" ? "" : c.saved;
        const auto count = [](std::size_t n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
        };
        if (c.status != 0 && c.status != 3) {
            const auto records =
                static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
            EXPECT_NE(readFile("diag.log")
                          .find(count(kept.size(), "byte") + ", " + count(records, "record")),
                      std::string::npos)
                << readFile("diag.log");
        }
        if (c.saved == "-")
            EXPECT_FALSE(std::filesystem::exists(path(c.output)));
        else
            EXPECT_EQ(readFile(c.output), c.saved);
        EXPECT_EQ(loggedBytes(log(), "rx"), c.received);
        EXPECT_NE(errors().find(c.errorText), std::string::npos) << errors();
        // The summary names the file only where one was created.
        EXPECT_NE(errors().find(c.saved == "-" ? ", no file, " : ", file " + c.output + ", "),
                  std::string::npos)
            << errors();
        // The memory goes only after status 0; every other ending leaves it whole.
        EXPECT_EQ(erased(), c.status == 0);
        EXPECT_EQ(readFile("collector.mem"), c.status == 0 ? "" : stored);
        EXPECT_FALSE(std::filesystem::exists(path("VOKITRA.DAT")));
    }
}

// Whatever the wait was doing when the signal came, every byte the device had sent by then (by
// its own log) is in the file: the one it sent for the last rise of RTS too, whether ready or
// still on the line. (Behind a network port: with the hostile peers.)
TEST_F(HeadlessCommands, ShouldKeepEveryByteSentWhenASignalEndsTheUpload) {
    struct Case {
        const char* name;
        const char* options;
        int count;
    };
    const std::array cases{
        Case{"at the line's pace", "&realtime=1", 400},
        Case{"at full speed", "", 20000},
    };
    for (const Case& c : cases) {
        const std::string stored = records(c.count);
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
            writeFile("collector.mem", stored);
            std::filesystem::remove(logPath());
            std::filesystem::remove(path("part.dat"));
            PlainProcess p(plain(
                {"upload", "--com1", collector(c.options), "-o", "part.dat", "--clear-after"}));
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (readFile("part.dat").size() < 300 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto signalled = std::chrono::steady_clock::now();
            p.signal(sig);
            ASSERT_TRUE(p.wait());
            // The last bytes are waited for until the line has been quiet for 50 ms.
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
            EXPECT_EQ(p.exitStatus(), 128 + sig);
            const std::string kept = readFile("part.dat");
            ASSERT_GE(kept.size(), 300u);
            ASSERT_LT(kept.size(), stored.size());
            EXPECT_EQ(kept, stored.substr(0, kept.size()));
            EXPECT_EQ(kept.size(), loggedBytes(log(), "tx").size());
            EXPECT_FALSE(erased());
            EXPECT_EQ(readFile("collector.mem"), stored);
        }
    }
}

TEST_F(HeadlessCommands, ShouldWriteEveryByteValueToStandardOutputAfterWhatItHeld) {
    std::string record;
    for (int b = 0; b < 256; ++b)
        if (b != 4 && b != '\n') // EOT ends the upload and LF the record
            record.push_back(static_cast<char>(b));
    record += "\n";
    writeFile("collector.mem", record + record);
    // Appended to what the file already holds, at standard output's own position.
    writeFile("stdout", "kept\n");
    EXPECT_EQ(run({"upload", "--com1", collector(), "-o", "-"}), 0) << errors();
    EXPECT_EQ(readFile("stdout"), "kept\n" + record + record + "\x04");
    EXPECT_NE(errors().find("upload complete; 2 records, 511 bytes, standard output"),
              std::string::npos)
        << errors();
}

TEST_F(HeadlessCommands, ShouldUploadAThousandRecordsAtFullSpeedWithAPlainLineEveryHundred) {
    const std::string stored = records(1000);
    writeFile("collector.mem", stored);
    EXPECT_EQ(run({"upload", "--com1", collector(), "-o", "all.dat"}), 0) << errors();
    EXPECT_EQ(readFile("all.dat"), stored + "\x04");
    const std::string rx = loggedBytes(log(), "rx");
    EXPECT_EQ(rx, "\x05" + std::string(1000, '\x06'));
    const std::string err = errors();
    for (int n = 100; n <= 1000; n += 100)
        EXPECT_NE(err.find("vokitra: records " + std::to_string(n) + ", bytes "), std::string::npos)
            << n;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 11) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    // The simulated collector without realtime=1 keeps to no line: no share of one is shown.
    EXPECT_NE(err.find(" B/s (unpaced), "), std::string::npos) << err;
    EXPECT_EQ(err.find("of the line"), std::string::npos) << err;
    EXPECT_NE(err.find("upload complete; 1000 records, " + std::to_string(stored.size() + 1) +
                       " bytes, file all.dat"),
              std::string::npos);
}

TEST_F(HeadlessCommands, ShouldSaveNothingWithoutAFileAndSayNothingWhenQuiet) {
    writeFile("collector.mem", records(3));
    EXPECT_EQ(run({"upload", "--com1", collector(), "--quiet"}), 0);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(loggedBytes(log(), "rx"), "\x05\x06\x06\x06");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("")),
                            std::filesystem::directory_iterator{}),
              4); // the memory, the log, stdout and stderr
}

TEST_F(HeadlessCommands, ShouldTakeTheLineFromTheSettingsFileAndThePortFromTheCommand) {
    writeFile("collector.mem", records(2));
    writeFile("VOKITRA.DAT", "COM2 300  N81YESNO CR \r\n");
    // COM1 has no device: the settings' port is taken, then --port's.
    const std::string none = "sim:" + memory() + "?dsr=off";
    EXPECT_EQ(run({"upload", "--com1", none, "--com2", collector("&term=CR")}), 0) << errors();
    EXPECT_EQ(run({"upload", "--port", "COM1", "--com1", none, "--com2", collector()}), 3);
    const auto events = log();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(),
                      [](const LogEvent& e) { return e.what == "open" && e.value == "300,N,8,1"; }),
        1);
    EXPECT_EQ(readFile("VOKITRA.DAT"), "COM2 300  N81YESNO CR \r\n");
}

TEST_F(HeadlessCommands, ShouldRefuseABrokenSettingsFileAndUnsafeOrUnconfirmedCommands) {
    writeFile("collector.mem", records(2));
    const std::string kGood = "COM1 9600 E72YESNO LF \r\n";
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> words;
        int status;
        const char* errorText;
    };
    const std::vector<Case> cases{
        {"baud rate", "COM1 9601 E72YESNO LF \r\n", {"upload"}, 1, "the baud rate \"9601\""},
        {"terminator", "COM1 9600 E72YESNO XX \r\n", {"upload"}, 1, "record terminator \"XX\""},
        {"parity with 8 data bits",
         "COM1 9600 E82YESNO LF \r\n",
         {"upload"},
         1,
         "DOS error 64: parity with 8 data bits"},
        {"clear without --yes", kGood, {"clear"}, 2, "--yes"},
        {"clear-after without a file", kGood, {"upload", "--clear-after"}, 2, "-o FILE"},
        // The menu asks before replacing a file with data; here nobody can be asked.
        {"a file with data", kGood, {"upload", "-o", "VOKITRA.DAT"}, 1, "exists and is not empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("stderr"));
        writeFile("VOKITRA.DAT", c.settings);
        auto words = c.words;
        words.insert(words.end(), {"--com1", collector()});
        EXPECT_EQ(run(words), c.status);
        EXPECT_NE(errors().find(c.errorText), std::string::npos) << errors();
        EXPECT_EQ(readFile("VOKITRA.DAT"), c.settings);
    }
    EXPECT_EQ(loggedBytes(log(), "rx"), "");
    EXPECT_EQ(readFile("collector.mem"), records(2));
}

TEST_F(HeadlessCommands, ShouldClearWithThePacedExchangeAndShowWhatTheCollectorAnswered) {
    struct Case {
        const char* name;
        std::string options;
        std::vector<std::string> words;
        int status;
        std::string summary;
    };
    const std::vector<Case> cases{
        {"its reply", "", {}, 0, "vokitra: clear sent; the collector answered \"CLEARED\"; "},
        // The reply is not examined; what it holds is shown, never sent to a terminal as it is.
        {"a reply with controls", "&reply=\x1b[2J\"x", {}, 0, "answered \"\\x1B[2J\\x22x\"; "},
        {"a reply that stops",
         "&stall-after=3",
         {"--stall-timeout", "0.5"},
         5,
         "vokitra: clear ended: COM1: the collector fell silent; "},
        {"no device",
         "&dsr=off",
         {},
         3,
         "vokitra: clear ended: COM1: no collector answered (no DSR within 4 s); "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("collector.mem", records(2));
        std::filesystem::remove(logPath());
        std::filesystem::remove(path("stderr"));
        std::vector<std::string> words{"clear", "--yes", "--com1", collector(c.options)};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words), c.status) << errors();
        EXPECT_NE(errors().find(c.summary), std::string::npos) << errors();
        EXPECT_EQ(loggedBytes(log(), "rx"), c.status == 0   ? "CLEAR\rOK\r"
                                            : c.status == 5 ? "CLEAR\r"
                                                            : "");
        EXPECT_EQ(erased(), c.status == 0);
    }
}

TEST_F(HeadlessCommands, ShouldTakeTheLineAndTerminatorFromTheCommandInPlaceOfTheSettingsFile) {
    struct Case {
        const char* name;
        std::optional<std::string> settings; // VOKITRA.DAT; none when absent
        std::vector<std::string> words;
        std::string collectorOptions;
        int status;
        std::string opened; // the line the collector was opened with; empty when untouched
    };
    const std::vector<Case> cases{
        {"no settings file",
         std::nullopt,
         {"upload", "--line", "300,N,8,1", "--terminator", "CR", "-o", "out.dat"},
         "&term=CR",
         0,
         "300,N,8,1"},
        // What the command line replaces is not used, so it is not checked either.
        {"a settings file whose line is broken",
         "COM1 9601 E72YESNO XX \r\n",
         {"upload", "--line", "2400,o,7,1", "--terminator", "lf", "-o", "out.dat"},
         "",
         0,
         "2400,O,7,1"},
        {"the settings file's terminator",
         "COM1 9600 E72YESNO CR \r\n",
         {"upload", "--line", "4800,M,7,2", "-o", "out.dat"},
         "&term=CR",
         0,
         "4800,M,7,2"},
        {"clear", std::nullopt, {"clear", "--yes", "--line", "1200,S,7,1"}, "", 0, "1200,S,7,1"},
        {"parity with 8 data bits", std::nullopt, {"upload", "--line", "9600,E,8,1"}, "", 2, ""},
        {"no such terminator", std::nullopt, {"clear", "--yes", "--terminator", "NL"}, "", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("VOKITRA.DAT"));
        std::filesystem::remove(path("out.dat"));
        std::filesystem::remove(logPath());
        if (c.settings)
            writeFile("VOKITRA.DAT", *c.settings);
        const char terminator = c.collectorOptions.empty() ? '\n' : '\r';
        std::string stored = records(3);
        std::replace(stored.begin(), stored.end(), '\n', terminator);
        writeFile("collector.mem", stored);
        auto words = c.words;
        words.insert(words.end(), {"--com1", collector(c.collectorOptions)});
        EXPECT_EQ(run(words), c.status) << errors();
        const auto events = log();
        const auto opened = std::find_if(events.begin(), events.end(),
                                         [](const LogEvent& e) { return e.what == "open"; });
        EXPECT_EQ(opened == events.end() ? "" : opened->value, c.opened);
        if (c.status == 0 && c.words[0] == "upload") {
            EXPECT_EQ(readFile("out.dat"), stored + "\x04");
        }
        // The settings file is read, never written.
        EXPECT_EQ(std::filesystem::exists(path("VOKITRA.DAT")), c.settings.has_value());
        if (c.settings) {
            EXPECT_EQ(readFile("VOKITRA.DAT"), *c.settings);
        }
    }
}

// A cradle's adapter is there before the collector is in its communication mode: the detection
// is tried again, on the device held with DTR up, or on one that could not be had yet.
TEST_F(HeadlessCommands, ShouldTryTheDetectionAgainUntilTheCollectorAnswersOrTheWaitHasPassed) {
    const std::string stored = records(3);
    writeFile("collector.mem", stored);
    const auto start = [this](const std::string& name, const std::string& device,
                              const std::string& seconds) {
        auto run =
            plain({"upload", "--com1", device, "-o", name + ".dat", "--wait-device", seconds});
        run.standardError = path(name + ".err");
        return std::make_unique<PlainProcess>(run);
    };
    const auto startedAt = std::chrono::steady_clock::now();
    // DSR five seconds after DTR rose: after the first detection's four.
    auto slow = start("slow", "sim:" + memory() + "?dsr-delay=5000", "20");
    // A port server that is not up yet.
    const int port = CollectorProcess::unusedPort();
    auto late = start("late", "rfc2217://127.0.0.1:" + std::to_string(port), "20");
    auto never = start("never", collector("&dsr=off"), "6");
    // Asked for every half second; said at once, then again after 10 s, then after 20 more.
    auto absent = start("absent", path("ttyABSENT").string(), "15");

    const auto until = startedAt + std::chrono::seconds(20);
    while (readFile("late.err").find("waiting up to") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(readFile("late.err").find("vokitra: COM1: DOS error 68: rfc2217://127.0.0.1:"),
              std::string::npos)
        << readFile("late.err");
    CollectorProcess server(memory(), CollectorProcess::defaultBinary(), port);

    for (const char* name : {"slow", "late"}) {
        SCOPED_TRACE(name);
        PlainProcess& p = *(std::string(name) == "slow" ? slow : late);
        ASSERT_TRUE(p.wait());
        EXPECT_EQ(p.exitStatus(), 0) << readFile(std::string(name) + ".err");
        EXPECT_EQ(readFile(std::string(name) + ".dat"), stored + "\x04");
        EXPECT_NE(readFile(std::string(name) + ".err").find("; waiting up to "), std::string::npos);
    }
    EXPECT_NE(readFile("slow.err")
                  .find("vokitra: COM1: no collector answered (no DSR within 4 s); waiting up to"),
              std::string::npos);

    ASSERT_TRUE(never->wait());
    EXPECT_EQ(never->exitStatus(), 3);
    // Not before the wait has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - startedAt, std::chrono::seconds(6));
    EXPECT_NE(
        readFile("never.err").find("upload ended: COM1: no collector answered (no DSR; waited 6."),
        std::string::npos)
        << readFile("never.err");
    EXPECT_NE(readFile("never.err").find(", no file, "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("never.dat")));
    EXPECT_EQ(readFile("collector.mem"), stored);

    ASSERT_TRUE(absent->wait());
    EXPECT_EQ(absent->exitStatus(), 1);
    const std::string said = readFile("absent.err");
    const std::string waiting = "vokitra: COM1: DOS error 68: " + path("ttyABSENT").string() +
                                ": No such file or directory; waiting up to ";
    std::size_t lines = 0;
    for (std::size_t at = said.find(waiting); at != std::string::npos;
         at = said.find(waiting, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << said;
    // Nothing but the waiting lines and the summary: no progress before a transfer.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    EXPECT_NE(said.find("vokitra: upload failed: COM1: DOS error 68: "), std::string::npos) << said;
}

TEST_F(HeadlessCommands, ShouldUploadFromASerialDeviceWaitingOnItsDescriptor) {
    // A pseudo-terminal stands for the device; this test is the collector on its far side.
    PtyCollector collector({"AB,1\n", "CD,22\n", "EF,333\n", "\x04"});
    auto run = plain({"upload", "--com1", collector.device(), "-o", "tty.dat"});
    run.env = {{"VOKITRA_LOCK_DIR", path("").string()}};
    PlainProcess p(run);
    const std::string received = collector.serve(
        [&p] { return p.wait(std::chrono::milliseconds(0)); }, std::chrono::seconds(20));
    EXPECT_EQ(p.exitStatus(), 0) << errors();
    EXPECT_EQ(received, "\x05\x06\x06\x06");
    EXPECT_EQ(readFile("tty.dat"), "AB,1\nCD,22\nEF,333\n\x04");
}

TEST_F(HeadlessCommands, ShouldRedrawOneProgressLineOnATerminal) {
    writeFile("collector.mem", records(60));
    startProgram({"upload", "--com1", collector("&realtime=1"), "-o", "t.dat"});
    ASSERT_TRUE(s.waitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(s.exitStatus(), 0);
    const std::string out = s.output();
    // Redrawn in place: each line starts with a carriage return and erases what was left.
    EXPECT_GT(std::count(out.begin(), out.end(), '\r'), 5);
    EXPECT_NE(out.find("\rrecords 60, bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[K"), std::string::npos);
    EXPECT_NE(s.rowText(2).find("upload complete; 60 records"), std::string::npos) << s.dump();
    EXPECT_EQ(readFile("t.dat"), records(60) + "\x04");
}

} // namespace
} // namespace e2e
