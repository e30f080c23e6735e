// Hostile peers and odd files against the real program and the collector server: port servers
// that flood, toggle or close, clients of the collector that stay silent or never read, FIFOs
// and links where files are expected, numbers past their range, and signals mid-upload. Each
// case bounds the peak memory, the time to the ending and the bytes in the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/collector_process.h"
#include "e2e/device_case.h"
#include "e2e/hostile_peer.h"
#include "e2e/plain_process.h"
#include "e2e/process_status.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kPeakMemoryLimitKiB = 16 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory dwarfs the program's own.
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Enough that a program that kept what a peer sends would pass the memory bound many times over.
constexpr std::size_t kFloodBytes = 128u << 20;

// The record a flooding server repeats; a file that took every byte it read holds a run of it.
constexpr std::string_view kFloodRecord = "0123456789ABCDEF\n";

// piece again and again, to size bytes or just past them.
WireBytes repeated(const WireBytes& piece, std::size_t size) {
    WireBytes block;
    while (block.size() < size)
        block.insert(block.end(), piece.begin(), piece.end());
    return block;
}

WireBytes repeatedRecord(std::size_t size) {
    return repeated(WireBytes(kFloodRecord.begin(), kFloodRecord.end()), size);
}

// Whether bytes are one unbroken run of the flood record, starting anywhere in it.
::testing::AssertionResult runOfFloodRecord(const std::string& bytes) {
    if (bytes.empty())
        return ::testing::AssertionFailure() << "no bytes";
    const std::size_t start = kFloodRecord.find(bytes[0]);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != kFloodRecord[(start + i) % kFloodRecord.size()])
            return ::testing::AssertionFailure() << "byte " << i << " of " << bytes.size();
    return ::testing::AssertionSuccess();
}

void expectPeakWithinBound(long peakKiB, std::string_view who) {
    if (kMemoryIsMeasurable) {
        EXPECT_GT(peakKiB, 0) << who;
        EXPECT_LT(peakKiB, kPeakMemoryLimitKiB) << who;
    }
}

// The figures of a case, for the record of a run.
void printFigures(std::string_view name, long peakKiB, Clock::duration took, int status,
                  std::optional<std::size_t> fileBytes) {
    std::printf("[ figures  ] %.*s: peak %.1f MiB, ended after %.2f s, status %d, %s\n",
                static_cast<int>(name.size()), name.data(), static_cast<double>(peakKiB) / 1024,
                std::chrono::duration<double>(took).count(), status,
                fileBytes ? (std::to_string(*fileBytes) + " bytes in the file").c_str()
                          : "no file");
    std::fflush(stdout);
}

// A pseudo-terminal whose far side nobody plays: a device path the program may open.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
    }
    ~Pty() { ::close(master_); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& path() const { return path_; }
    std::string number() const { return path_.substr(path_.rfind('/') + 1); }

private:
    int master_ = -1;
    std::string path_;
};

struct Ending {
    int status = -1; // the exit status, or 128 + the signal
    long peakKiB = 0;
    Clock::duration took{};
    Clock::duration afterSignal{};
};

class HostilePeers : public DeviceCase {
protected:
    std::string simulated(const std::string& options = "") const {
        return "sim:" + memory() + "?log=" + logPath() + options;
    }

    // Runs the binary with words until it ends, or for longest at most (then it is killed);
    // signal, when given, is sent once signalAfter has passed.
    Ending runToEnd(const std::string& binary, std::vector<std::string> words,
                    Clock::duration longest,
                    std::vector<std::pair<std::string, std::string>> env = {}, int signal = 0,
                    Clock::duration signalAfter = {}) {
        words.insert(words.begin(), binary);
        const auto started = Clock::now();
        PlainProcess p(PlainRun{.args = std::move(words),
                                .env = std::move(env),
                                .workingDirectory = path(""),
                                .standardOutput = path("stdout"),
                                .standardError = path("stderr")});
        Ending ending;
        auto signalled = started;
        bool ended = false;
        if (signal != 0) {
            ended = p.wait(std::chrono::duration_cast<std::chrono::milliseconds>(signalAfter));
            EXPECT_FALSE(ended) << "ended before the signal";
            signalled = Clock::now();
            p.signal(signal);
        }
        if (!ended)
            ended = p.wait(std::chrono::duration_cast<std::chrono::milliseconds>(
                longest - (Clock::now() - started)));
        EXPECT_TRUE(ended) << "still running after "
                           << std::chrono::duration<double>(longest).count() << " s";
        ending.took = Clock::now() - started;
        ending.afterSignal = Clock::now() - signalled;
        ending.status = p.exitSignal() != 0 ? 128 + p.exitSignal() : p.exitStatus();
        ending.peakKiB = p.peakResidentKiB();
        return ending;
    }
    Ending runProgram(std::vector<std::string> words, Clock::duration longest,
                      std::vector<std::pair<std::string, std::string>> env = {}, int signal = 0,
                      Clock::duration signalAfter = {}) {
        return runToEnd(VOKITRA_BINARY, std::move(words), longest, std::move(env), signal,
                        signalAfter);
    }

    std::string errors() const { return readFile("stderr"); }
    std::optional<std::size_t> fileBytes(const std::string& name) const {
        if (!std::filesystem::exists(path(name)))
            return std::nullopt;
        return std::filesystem::file_size(path(name));
    }
};

// Rows 1 to 3 of the table, and a server that goes during the opening: whatever a port server
// sends, the program holds one read of it, ends by its own time limits, and keeps what it took.
TEST_F(HostilePeers, ShouldEndInTimeAndInBoundedMemoryWhateverAPortServerSends) {
    const WireBytes subnegotiation{255, 250, 44, 107};
    struct Case {
        const char* name;
        HostilePortServer::Script script;
        int signal; // sent after a second and a half; 0 for none
        int status; // the exit status
        Clock::duration longest;
        const char* errorText;
        const char* logText;
        std::function<void(const std::optional<std::string>& file)> checkFile;
    };
    const auto noFile = [](const std::optional<std::string>& file) { EXPECT_FALSE(file); };
    const std::vector<Case> cases{
        {"a subnegotiation that never ends",
         [&](PeerConnection& peer) {
             if (answerOpening(peer) && peer.send(subnegotiation))
                 peer.flood(WireBytes(1 << 20, 7), kFloodBytes);
             peer.holdOpen();
         },
         0, 3, 6s, "no collector answered", "longer than 256 bytes, dropped whole", noFile},
        {"a long subnegotiation that ends, then DSR",
         [&](PeerConnection& peer) {
             if (answerOpening(peer) && peer.send(subnegotiation) &&
                 peer.flood(WireBytes(1 << 20, 7), 16u << 20))
                 peer.send(WireBytes{255, 240} + modemState(true));
             peer.holdOpen();
         },
         0, 5, 8s, "the collector fell silent", "longer than 256 bytes, dropped whole",
         [](const std::optional<std::string>& file) { EXPECT_EQ(file, ""); }},
        {"records without waiting for RTS, until a signal",
         [&](PeerConnection& peer) {
             if (answerOpening(peer) && peer.send(modemState(true)))
                 peer.flood(repeatedRecord(1 << 20), kFloodBytes);
             peer.holdOpen();
         },
         SIGTERM, 128 + SIGTERM, 5s, "ended by SIGTERM", "",
         [](const std::optional<std::string>& file) {
             ASSERT_TRUE(file);
             EXPECT_GT(file->size(), kFloodRecord.size());
             EXPECT_TRUE(runOfFloodRecord(*file));
         }},
        {"options toggled without end",
         [](PeerConnection& peer) {
             const WireBytes toggles =
                 repeated({255, 252, 0, 255, 251, 0, 255, 254, 3, 255, 253, 3}, 1u << 20);
             if (answerOpening(peer))
                 peer.flood(toggles, 0);
         },
         0, 3, 6s, "no collector answered", "", noFile},
        {"a server that closes during the opening",
         [](PeerConnection& peer) {
             peer.awaitBytes({255, 251, 44});
         },
         0, 1, 3s, ": closed during the opening negotiation", "", noFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("out.dat"));
        std::filesystem::remove(path("diag.log"));
        std::filesystem::remove(path("stderr"));
        Ending ending;
        {
            HostilePortServer server(c.script);
            ending = runProgram({"upload", "--com1", server.device(), "-o", "out.dat",
                                 "--stall-timeout", "1", "--log", "diag.log"},
                                c.longest + (c.signal ? 1500ms : 0ms), {}, c.signal, 1500ms);
        }
        EXPECT_EQ(ending.status, c.status) << errors();
        EXPECT_LT(ending.took, c.longest + (c.signal ? 1500ms : 0ms));
        if (c.signal != 0) {
            EXPECT_LT(ending.afterSignal, 2s);
        }
        expectPeakWithinBound(ending.peakKiB, c.name);
        EXPECT_NE(errors().find(c.errorText), std::string::npos) << errors();
        EXPECT_EQ(errors().find("platform error"), std::string::npos) << errors();
        EXPECT_NE(readFile("diag.log").find(c.logText), std::string::npos);
        const std::optional<std::string> file =
            fileBytes("out.dat") ? std::optional(readFile("out.dat")) : std::nullopt;
        c.checkFile(file);
        printFigures(c.name, ending.peakKiB, ending.took, ending.status,
                     file ? std::optional(file->size()) : std::nullopt);
    }
}

// Rows 4 to 6 and the small ones: FIFOs, links and names too long where the program opens a
// file, and numbers past their range, are refused at once with the name of what to fix.
TEST_F(HostilePeers, ShouldRefuseOddFilesAndNumbersAtOnceNamingThem) {
    const Pty pty;
    const std::string locks = path("locks").string();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> words; // after the binary
        bool collector;                 // the words are vokitra-collector's
        int status;
        std::string errorText;
        std::function<void()> check;
    };
    const std::vector<Case> cases{
        {"-o a FIFO that nobody reads",
         [&] { ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0644), 0); },
         {"upload", "--com1", simulated(), "-o", "out.fifo"},
         false,
         1,
         "out.fifo: a FIFO that no program has open for reading",
         [&] { EXPECT_TRUE(std::filesystem::is_fifo(path("out.fifo"))); }},
        {"a FIFO as the lock file",
         [&] { ASSERT_EQ(::mkfifo((locks + "/LCK.." + pty.number()).c_str(), 0644), 0); },
         {"upload", "--com1", pty.path(), "-o", "out.dat"},
         false,
         1,
         "LCK.." + pty.number() + " is a FIFO, not a lock file: remove it",
         [&] { EXPECT_FALSE(std::filesystem::exists(path("out.dat"))); }},
        {"a dangling symbolic link as the lock file",
         [&] {
             std::filesystem::create_symlink(locks + "/nowhere",
                                             locks + "/LCK..pts_" + pty.number());
         },
         {"upload", "--com1", pty.path(), "-o", "out.dat"},
         false,
         1,
         "LCK..pts_" + pty.number() + " is a symbolic link, not a lock file: remove it",
         [&] { EXPECT_FALSE(std::filesystem::exists(locks + "/nowhere")); }},
        {"a device path of 5,000 characters",
         [] {},
         {"upload", "--com1", "/dev/" + std::string(5000, 'x'), "-o", "out.dat"},
         false,
         1,
         "File name too long",
         [&] { EXPECT_EQ(errors().find("is in use by"), std::string::npos); }},
        {"--stall-timeout 9223372036854",
         [] {},
         {"upload", "--com1", simulated(), "--stall-timeout", "9223372036854"},
         false,
         2,
         "--stall-timeout takes at most 86400 seconds (a day), not 9223372036854",
         [&] { EXPECT_EQ(readFile("collector.log"), ""); }},
        {"--stall-timeout of a day",
         [] {},
         {"upload", "--com1", simulated(), "--stall-timeout", "86400", "-o", "out.dat"},
         false,
         0,
         "upload complete; 3 records",
         [&] {
             EXPECT_EQ(readFile("out.dat"), records(3) + "\x04");
             EXPECT_EQ(errors().find("runtime error"), std::string::npos);
         }},
        {"the collector's memory a FIFO",
         [&] { ASSERT_EQ(::mkfifo(path("fifo.mem").c_str(), 0644), 0); },
         {"--listen", "127.0.0.1:0", path("fifo.mem").string()},
         true,
         1,
         "fifo.mem is not a regular file",
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(locks);
        std::filesystem::create_directory(locks);
        for (const char* name : {"out.dat", "out.fifo", "fifo.mem", "stderr", "collector.log"})
            std::filesystem::remove(path(name));
        writeFile("collector.mem", records(3));
        c.prepare();
        const Ending ending =
            runToEnd(c.collector ? CollectorProcess::defaultBinary() : std::string(VOKITRA_BINARY),
                     c.words, 5s, {{"VOKITRA_LOCK_DIR", locks}});
        EXPECT_EQ(ending.status, c.status) << errors();
        EXPECT_LT(ending.took, 2s);
        EXPECT_NE(errors().find(c.errorText), std::string::npos) << errors();
        c.check();
        printFigures(c.name, ending.peakKiB, ending.took, ending.status, fileBytes("out.dat"));
    }
}

// A FIFO that a program reads takes the upload as a file would.
TEST_F(HostilePeers, ShouldUploadIntoAFifoThatIsRead) {
    const std::string stored = records(200);
    writeFile("collector.mem", stored);
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0644), 0);
    // The reader has the FIFO open before the program opens it, and reads up to the EOT. Open
    // for writing too, it does not see the end of a FIFO that no writer has opened yet.
    const int fd = ::open(path("out.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string read;
    std::thread reader([&] {
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        while ((read.empty() || read.back() != '\x04') && ::poll(&entry, 1, 20'000) == 1) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            read.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    const Ending ending = runProgram({"upload", "--com1", simulated(), "-o", "out.fifo"}, 20s);
    reader.join();
    EXPECT_EQ(ending.status, 0) << errors();
    EXPECT_EQ(read, stored + "\x04");
}

// Row 9 over the network, with a signal of each kind: the byte the server sent for the last
// rise of RTS is in the file with all before it (the cases in the process are with the other
// screenless commands).
TEST_F(HostilePeers, ShouldKeepEveryByteAServerSentWhenASignalEndsTheUpload) {
    const std::string stored = records(400);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        writeFile("collector.mem", stored);
        std::filesystem::remove(logPath());
        std::filesystem::remove(path("part.dat"));
        CollectorProcess server(memory() + "?realtime=1&log=" + logPath());
        const Ending ending = runProgram({"upload", "--com1", server.device(), "-o", "part.dat"},
                                         5s, {}, signal, 500ms);
        server.kill();
        EXPECT_EQ(ending.status, 128 + signal) << errors();
        EXPECT_LT(ending.afterSignal, 2s);
        expectPeakWithinBound(ending.peakKiB, "the program");
        const std::string kept = readFile("part.dat");
        ASSERT_GT(kept.size(), 0u);
        ASSERT_LT(kept.size(), stored.size());
        EXPECT_EQ(kept, stored.substr(0, kept.size()));
        EXPECT_EQ(kept.size(), loggedBytes(log(), "tx").size());
        printFigures("signal " + std::to_string(signal), ending.peakKiB, ending.took, ending.status,
                     kept.size());
    }
}

// A memory of 100 MB is read as it is sent: the program with the collector in process, and
// vokitra-collector serving it, each hold a few kilobytes of it. The file is three records and
// then one of 100 MB of zeros, which the stall cuts short; it is sparse, so the disk holds
// almost none of it.
TEST_F(HostilePeers, ShouldSendAHundredMegabyteMemoryInBoundedMemory) {
    const std::string stored = records(3);
    const std::string stall = "stall-after=" + std::to_string(stored.size() + 1000);
    writeFile("collector.mem", stored);
    std::filesystem::resize_file(path("collector.mem"), 100u << 20);
    const std::string expected = stored + std::string(1000, '\0');

    const Ending inProcess = runProgram(
        {"upload", "--com1", simulated("&" + stall), "-o", "out.dat", "--stall-timeout", "1"}, 10s);
    EXPECT_EQ(inProcess.status, 5) << errors();
    expectPeakWithinBound(inProcess.peakKiB, "the program");
    EXPECT_EQ(readFile("out.dat"), expected);
    printFigures("a memory of 100 MB in process", inProcess.peakKiB, inProcess.took,
                 inProcess.status, fileBytes("out.dat"));

    CollectorProcess server(memory() + "?" + stall);
    const Ending served = runProgram(
        {"upload", "--com1", server.device(), "-o", "net.dat", "--stall-timeout", "1"}, 10s);
    const long collectorKiB = peakResidentKiB(server.pid()).value_or(0);
    EXPECT_EQ(served.status, 5) << errors();
    expectPeakWithinBound(collectorKiB, "the collector");
    EXPECT_EQ(readFile("net.dat"), expected);
    printFigures("a memory of 100 MB served, the collector's", collectorKiB, served.took,
                 served.status, fileBytes("net.dat"));
}

// Row 7: a client that connects and says nothing is let go after 10 s, and the next is served.
TEST_F(HostilePeers, ShouldLetGoOfACollectorClientThatSaysNothing) {
    writeFile("collector.mem", records(3));
    CollectorProcess server(memory());
    RawClient silent(server.port());
    const auto connected = Clock::now();
    while (!silent.closedByServer() && Clock::now() - connected < 15s)
        std::this_thread::sleep_for(50ms);
    const auto letGo = Clock::now() - connected;
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_GE(letGo, 9500ms);
    EXPECT_LT(letGo, 12s);
    const Ending ending = runProgram({"upload", "--com1", server.device(), "-o", "out.dat"}, 10s);
    EXPECT_EQ(ending.status, 0) << errors();
    EXPECT_EQ(readFile("out.dat"), records(3) + "\x04");
    printFigures("a silent client", peakResidentKiB(server.pid()).value_or(0), letGo, ending.status,
                 fileBytes("out.dat"));
}

// Row 8: a client that pulses RTS without reading what comes back, at a speed whose character
// takes seconds (the time the collector holds line notifications for the next byte), or that
// sends one endless command, leaves the collector's memory bounded; the next client is served.
TEST_F(HostilePeers, ShouldKeepTheCollectorsMemoryBoundedWhateverAClientSends) {
    const WireBytes slowLine = comPortCommand(1, {0, 0, 0, 1}) + comPortCommand(5, {8});
    const WireBytes pulses = repeated(comPortCommand(5, {11}) + comPortCommand(5, {12}), 1u << 20);
    struct Case {
        const char* name;
        WireBytes opening;
        WireBytes block; // sent again and again, up to kFloodBytes
        bool stalls;     // whether the collector stops taking what the client sends
    };
    const std::vector<Case> cases{
        {"RTS pulsed without reading", slowLine + WireBytes{5}, pulses, true},
        {"a subnegotiation without end", WireBytes{255, 250, 44, 1}, WireBytes(1 << 20, 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("collector.mem", records(1000));
        std::filesystem::remove(path("out.dat"));
        CollectorProcess server(memory());
        const auto started = Clock::now();
        long peakKiB = 0;
        {
            RawClient client(server.port());
            std::size_t sent = client.sendFor(c.opening, 2s);
            // Until the collector takes no more (its queue for the client is full), or all sent.
            while (sent < kFloodBytes) {
                const std::size_t taken = client.sendFor(c.block, 1s);
                sent += taken;
                if (taken < c.block.size())
                    break;
            }
            EXPECT_EQ(sent < kFloodBytes, c.stalls) << sent << " bytes sent";
            peakKiB = peakResidentKiB(server.pid()).value_or(0);
        }
        const auto took = Clock::now() - started;
        expectPeakWithinBound(peakKiB, "the collector");
        const Ending ending =
            runProgram({"upload", "--com1", server.device(), "-o", "out.dat"}, 20s);
        EXPECT_EQ(ending.status, 0) << errors();
        EXPECT_EQ(readFile("out.dat"), records(1000) + "\x04");
        printFigures(c.name, peakKiB, took, ending.status, fileBytes("out.dat"));
    }
}

constexpr const char* kSaveToFile = "COM1 9600 E72YESYESLF \r\n";

// Row 2 on the screen: Esc ends the upload within a byte while the server floods.
TEST_F(HostilePeers, ShouldTakeEscAtOnceWhileAServerFloods) {
    writeFile("VOKITRA.DAT", kSaveToFile);
    HostilePortServer server([](PeerConnection& peer) {
        if (answerOpening(peer) && peer.send(modemState(true)))
            peer.flood(repeatedRecord(1 << 20), kFloodBytes);
        peer.holdOpen();
    });
    startProgram({}, {{"VOKITRA_COM1", server.device()}});
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.type("2");
    nameFile("flood");
    ASSERT_TRUE(s.waitFor(
        [&](const VtermSession&) { return fileBytes("flood.DAT").value_or(0) > 100'000; }));
    const auto pressed = Clock::now();
    s.press(Key::Esc);
    ASSERT_TRUE(waitForScreenText("Program interrupted."));
    const auto took = Clock::now() - pressed;
    EXPECT_LT(took, 2s);
    const long peakKiB = peakResidentKiB(s.pid()).value_or(0);
    expectPeakWithinBound(peakKiB, "the program");
    EXPECT_TRUE(runOfFloodRecord(readFile("flood.DAT")));
    printFigures("Esc during a flood", peakKiB, took, 0, fileBytes("flood.DAT"));
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

// Rows 4 and 5 on the screen: a FIFO as the save file or as the lock file is an error shown at
// once, and the program goes back to its menu and leaves as ever.
TEST_F(HostilePeers, ShouldShowAFifoWhereAFileBelongsAsAnErrorAtOnce) {
    const Pty pty;
    struct Case {
        const char* name;
        std::string fifo;
        std::string device;
        const char* message;
    };
    const std::vector<Case> cases{
        {"the save file", path("pipe.DAT").string(), simulated(), "DOS error # 75"},
        {"the lock file", path("locks/LCK.." + pty.number()).string(), pty.path(),
         "DOS error # 70"},
    };
    const auto shows = [](std::string_view text) {
        return [text](const VtermSession& t) {
            for (int row = 1; row <= t.rows(); ++row)
                if (t.rowText(row).find(text) != std::string::npos)
                    return true;
            return false;
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path("locks"));
        std::filesystem::create_directory(path("locks"));
        writeFile("collector.mem", records(3));
        writeFile("VOKITRA.DAT", kSaveToFile);
        ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0644), 0);
        VtermSession t;
        t.start(
            programOptions({}, {{"VOKITRA_COM1", c.device}, {"VOKITRA_LOCK_DIR", path("locks")}}));
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        t.type("2");
        ASSERT_TRUE(t.waitForText(8, "Name Of The Saving File:", 28));
        t.type("pipe");
        t.press(Key::Enter);
        const auto named = Clock::now();
        ASSERT_TRUE(t.waitFor(shows(c.message), 3s, c.message));
        printFigures(c.name, peakResidentKiB(t.pid()).value_or(0), Clock::now() - named, 0,
                     std::nullopt);
        t.type(" ");
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitStatus(), 0);
        EXPECT_FALSE(t.altScreen());
        EXPECT_TRUE(std::filesystem::is_fifo(c.fifo));
        std::filesystem::remove(c.fifo);
    }
}

} // namespace
} // namespace e2e
