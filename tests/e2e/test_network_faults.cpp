// Uploads across a network that fails between the program and its port server: vokitra-collector
// on a host of its own, linked to the program's, the link delayed with jitter, thinned out, cut
// for a while or for good, the server killed and restarted, and a reset in the opening negotiation.
//
// Each case runs both uploads of the full screen and the screenless one, and checks the ending,
// that it came within a bound, and that the file holds every byte the program received (its
// protocol trace says which) and nothing else. The time each ending took is recorded as the
// case's property "seconds", for bench/network_faults; nothing asserts a rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/collector_log.h"
#include "e2e/collector_process.h"
#include "e2e/device_case.h"
#include "e2e/linked_hosts.h"
#include "e2e/plain_process.h"
#include "e2e/screen_text.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Mode { Automatic, Interactive, Screenless };

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
    constexpr const char* kNames[] = {"Automatic", "Interactive", "Screenless"};
    return kNames[static_cast<int>(info.param)];
}

// How an upload ended, as its user learns it.
enum class Ending { Complete, Silent, Interrupted, Disconnected, IoError, Unavailable, Other };

const char* endingName(Ending e) {
    constexpr const char* kNames[] = {"complete", "silent",   "interrupted",   "disconnected",
                                      "error 57", "error 68", "another ending"};
    return kNames[static_cast<int>(e)];
}

void PrintTo(Ending e, std::ostream* out) {
    *out << endingName(e);
}

struct ScreenEnding {
    Ending ending;
    std::string_view text;
};

// Each ending's text on the full screen.
constexpr ScreenEnding kScreenEndings[] = {
    {Ending::Complete, "End of transmission, Hit any key to continue."},
    {Ending::Interrupted, "Program interrupted."},
    {Ending::Disconnected, "Vokitra got disconnected"},
    {Ending::IoError, "Error #57 (Device I/O Error)."},
    {Ending::Unavailable, "DOS error # 68 has occured."},
};

struct StatusEnding {
    int status;
    std::string_view said;
    Ending ending;
};

// The screenless command's statuses, and for status 1 the code its summary names.
constexpr StatusEnding kStatusEndings[] = {
    {0, "", Ending::Complete},
    {5, "", Ending::Silent},
    {4, "", Ending::Disconnected},
    {1, "DOS error 57", Ending::IoError},
    {1, "DOS error 68", Ending::Unavailable},
};

// Save to file YES, display YES, at the collector's own line.
constexpr const char* kSettings = "COM1 9600 E72YESYESLF \r\n";

// Enough records at the line's pace (realtime) for a fault to strike well inside the upload,
// and the kept bytes after which it strikes: not on a record's end.
constexpr int kPacedRecords = 100;
constexpr std::size_t kStrikeAfter = 300;

class NetworkFaults : public DeviceCase, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        DeviceCase::SetUp();
        std::string why;
        if (!LinkedHosts::available(why))
            GTEST_SKIP() << why;
    }
    void TearDown() override {
        DeviceCase::TearDown();
        upload_.reset();
        server_.reset();
        inside_.reset();
        link_.reset();
    }

    Mode mode() const { return GetParam(); }
    bool screenless() const { return mode() == Mode::Screenless; }

    // Builds the two hosts; the test, and so every program it starts, runs on the program's.
    void connect(LinkShape shape = {}) {
        link_.emplace(shape, path("link"));
        inside_.emplace(link_->programHost());
    }

    void serve(const std::string& stored, const std::string& options = "") {
        writeFile("collector.mem", stored);
        options_ = options;
        startServer();
    }
    // On the server's host, at the port it took first.
    void startServer() {
        const LinkedHosts::Inside there(link_->serverHost());
        server_ = std::make_unique<CollectorProcess>(memory() + "?log=" + logPath() + options_,
                                                     CollectorProcess::defaultBinary(), port_,
                                                     LinkedHosts::kServerAddress);
        port_ = server_->port();
    }

    // Starts an upload in the case's mode into name.DAT, the program tracing its line; the
    // screenless command also gets extra. The full-screen program is started once, and each
    // upload after the first starts from its menu.
    void startUpload(const std::string& name, const std::vector<std::string>& extra = {}) {
        file_ = name + ".DAT";
        answered_ = 0;
        if (screenless()) {
            trace_ = name + ".trace";
            said_ = name + ".err";
            std::vector<std::string> args{
                VOKITRA_BINARY, "upload",     "--com1",  LinkedHosts::device(port_),
                "-o",           file_,        "--trace", trace_,
                "--log",        "vokitra.log"};
            args.insert(args.end(), extra.begin(), extra.end());
            startedAt_ = Clock::now();
            upload_ = std::make_unique<PlainProcess>(PlainRun{.args = args,
                                                              .workingDirectory = path(""),
                                                              .standardOutput = path(name + ".out"),
                                                              .standardError = path(said_)});
            return;
        }
        if (s.pid() <= 0) {
            trace_ = "screen.trace";
            writeFile("VOKITRA.DAT", kSettings);
            startProgram({"--trace", path(trace_).string(), "--log", path("vokitra.log").string()},
                         {{"VOKITRA_COM1", LinkedHosts::device(port_)}});
            ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
        }
        s.type(mode() == Mode::Automatic ? "2" : "3");
        startedAt_ = Clock::now();
        nameFile(name);
    }

    std::string kept() const { return readFile(file_); }

    // Waits up to limit for done, reading the terminal meanwhile; the interactive upload's user
    // accepts each record once it has been kept whole, as its prompt waits for the answer.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            if (mode() == Mode::Interactive) {
                const auto records = std::ranges::count(kept(), '\n');
                for (; answered_ < records; ++answered_)
                    s.type("a");
            }
            if (done())
                return true;
            if (Clock::now() >= end)
                return false;
            if (screenless())
                std::this_thread::sleep_for(2ms);
            else
                s.pump(10ms);
        }
    }
    // Holds the fault for a while, the terminal read all the same.
    void hold(std::chrono::milliseconds span) {
        until([] { return false; }, span);
    }

    ::testing::AssertionResult waitForKept(std::size_t count) {
        if (until([&] { return kept().size() >= count; }, 30s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "kept " << kept().size() << " bytes, not " << count;
    }

    // Waits up to limit for the upload's ending; nullopt when none came.
    std::optional<Ending> waitForEnding(std::chrono::seconds limit) {
        std::optional<Ending> seen;
        const auto ended = [&] {
            if (screenless()) {
                if (!upload_->wait(0ms))
                    return false;
                seen = Ending::Other;
                const std::string said = readFile(said_);
                for (const auto& e : kStatusEndings)
                    if (e.status == upload_->exitStatus() &&
                        said.find(e.said) != std::string::npos) {
                        seen = e.ending;
                        break;
                    }
                return true;
            }
            for (const auto& e : kScreenEndings)
                for (int r = 1; r <= s.rows(); ++r)
                    if (s.rowText(r).find(cp437(e.text)) != std::string::npos) {
                        seen = e.ending;
                        return true;
                    }
            return false;
        };
        if (!until(ended, limit))
            return std::nullopt;
        endedAt_ = Clock::now();
        return seen;
    }

    // Back to the menu after a full-screen ending.
    void dismiss() {
        if (screenless())
            return;
        s.type(" ");
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }

    // The bytes the program received, as its trace shows them.
    std::string received() const { return loggedBytes(readCollectorLog(path(trace_)), "received"); }

    // An ending before the end: the file holds what the program received, a beginning of the
    // memory past the point the fault struck.
    void expectKeptWhatCame(const std::string& stored) {
        const std::string bytes = kept();
        EXPECT_EQ(bytes, received());
        EXPECT_GE(bytes.size(), kStrikeAfter);
        EXPECT_LT(bytes.size(), stored.size());
        EXPECT_EQ(bytes, stored.substr(0, bytes.size()));
    }

    double secondsSince(Clock::time_point from) const {
        return std::chrono::duration<double>(endedAt_ - from).count();
    }
    void recordSeconds(Clock::time_point from) {
        RecordProperty("seconds", std::to_string(secondsSince(from)));
    }

    std::optional<LinkedHosts> link_;
    std::optional<LinkedHosts::Inside> inside_;
    std::unique_ptr<CollectorProcess> server_;
    std::string options_;
    int port_ = 0;
    std::unique_ptr<PlainProcess> upload_;
    std::string file_;
    std::string trace_;
    std::string said_;
    long answered_ = 0;
    Clock::time_point startedAt_;
    Clock::time_point endedAt_;
};

TEST_P(NetworkFaults, ShouldCompleteAcrossALinkDelayed30MsEachWayWith10MsJitter) {
    const std::string stored = records(3);
    ASSERT_NO_FATAL_FAILURE(connect({.delayMs = 30, .jitterMs = 10}));
    serve(stored);
    ASSERT_NO_FATAL_FAILURE(startUpload("delayed"));
    // One round trip a byte: some 60 ms.
    EXPECT_EQ(waitForEnding(60s), Ending::Complete);
    recordSeconds(startedAt_);
    EXPECT_EQ(kept(), stored + "\x04");
}

TEST_P(NetworkFaults, ShouldCompleteThroughTwoPercentOfThePacketsLost) {
    const std::string stored = records(12);
    ASSERT_NO_FATAL_FAILURE(connect());
    link_->lose(2);
    serve(stored);
    ASSERT_NO_FATAL_FAILURE(startUpload("lossy"));
    EXPECT_EQ(waitForEnding(90s), Ending::Complete);
    recordSeconds(startedAt_);
    EXPECT_EQ(kept(), stored + "\x04");
}

// TCP's retransmission, backed off to 1.6 s by then, carries the held segments across about a
// second after the link is back: far inside the stall limit of 30 s.
TEST_P(NetworkFaults, ShouldCompleteAcrossALinkCutForTwoSecondsMidRecord) {
    const std::string stored = records(kPacedRecords);
    ASSERT_NO_FATAL_FAILURE(connect());
    serve(stored, "&realtime=1");
    ASSERT_NO_FATAL_FAILURE(startUpload("cut2s"));
    ASSERT_TRUE(waitForKept(kStrikeAfter));
    link_->cut();
    const auto cutAt = Clock::now();
    hold(2s);
    link_->heal();
    EXPECT_EQ(waitForEnding(60s), Ending::Complete);
    recordSeconds(cutAt);
    EXPECT_EQ(kept(), stored + "\x04");
    // How long the bytes stood still, as the program's trace shows it.
    double longestGapMs = 0;
    std::optional<double> lastMs;
    for (const LogEvent& e : readCollectorLog(path(trace_)))
        if (e.what == "received") {
            longestGapMs = std::max(longestGapMs, lastMs ? e.ms - *lastMs : 0);
            lastMs = e.ms;
        }
    RecordProperty("longest_gap_seconds", std::to_string(longestGapMs / 1000));
}

// Without a screen the stall limit ends it; on the full screen the user's Esc does, once the
// device has been silent for a second.
TEST_P(NetworkFaults, ShouldEndByTheStallLimitOrEscWhenTheLinkIsCutForGood) {
    const std::string stored = records(kPacedRecords);
    ASSERT_NO_FATAL_FAILURE(connect());
    serve(stored, "&realtime=1");
    ASSERT_NO_FATAL_FAILURE(startUpload("cut", {"--stall-timeout", "3"}));
    ASSERT_TRUE(waitForKept(kStrikeAfter));
    link_->cut();
    const auto cutAt = Clock::now();
    if (!screenless())
        s.press(Key::Esc);
    EXPECT_EQ(waitForEnding(30s), screenless() ? Ending::Silent : Ending::Interrupted);
    recordSeconds(cutAt);
    expectKeptWhatCame(stored);
}

TEST_P(NetworkFaults, ShouldEndWith57WhenTheServerIsKilledAndFindItOnceRestarted) {
    const std::string stored = records(kPacedRecords);
    ASSERT_NO_FATAL_FAILURE(connect());
    serve(stored, "&realtime=1");
    ASSERT_NO_FATAL_FAILURE(startUpload("first"));
    ASSERT_TRUE(waitForKept(kStrikeAfter));
    server_->kill();
    const auto killedAt = Clock::now();
    EXPECT_EQ(waitForEnding(10s), Ending::IoError);
    recordSeconds(killedAt);
    expectKeptWhatCame(stored);
    ASSERT_NO_FATAL_FAILURE(dismiss());

    // Without a screen the next upload waits for the device and finds the server once it is
    // back; on the full screen the user chooses the upload again.
    if (screenless()) {
        ASSERT_NO_FATAL_FAILURE(startUpload("next", {"--wait-device", "30"}));
        ASSERT_TRUE(
            until([&] { return readFile(said_).find("waiting up to") != std::string::npos; }, 10s))
            << readFile(said_);
        startServer();
    } else {
        startServer();
        ASSERT_NO_FATAL_FAILURE(startUpload("next"));
    }
    EXPECT_EQ(waitForEnding(60s), Ending::Complete);
    EXPECT_EQ(kept(), stored + "\x04");
}

TEST_P(NetworkFaults, ShouldEndAResetInTheOpeningNegotiationWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(connect());
    serve(records(3));
    link_->resetDataTo(port_);
    ASSERT_NO_FATAL_FAILURE(startUpload("reset"));
    const auto ending = waitForEnding(20s);
    recordSeconds(startedAt_);
    ASSERT_TRUE(ending == Ending::Unavailable || ending == Ending::IoError)
        << (ending ? endingName(*ending) : "no ending");
    // The reason stands in the summary without a screen, in the diagnostics log with one.
    const std::string said = readFile(screenless() ? said_ : "vokitra.log");
    EXPECT_NE(said.find("reset"), std::string::npos) << said;
    EXPECT_EQ(kept(), "");
}

INSTANTIATE_TEST_SUITE_P(EachUpload, NetworkFaults,
                         ::testing::Values(Mode::Automatic, Mode::Interactive, Mode::Screenless),
                         modeName);

} // namespace
} // namespace e2e
