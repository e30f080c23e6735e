// A soak across the link between the program's host and the port server's: a thousand screenless
// uploads of a few records each at the line's pace, eight at a time from eight vokitra-collectors,
// each complete and exact, with flat descriptors and peak memory in the program and the collectors.
//
// Flat: the most of each after the last hundred uploads as after the first. The figures are
// recorded as the case's properties, for bench/network_faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/collector_process.h"
#include "e2e/linked_hosts.h"
#include "e2e/plain_process.h"
#include "e2e/process_status.h"
#include "e2e/program_case.h"

namespace e2e {
namespace {

constexpr int kServers = 8;
constexpr int kUploads = 1000;
constexpr int kRounds = kUploads / kServers;
// The first hundred uploads and the last: whole rounds of eight.
constexpr int kEdgeRounds = 100 / kServers + 1;
constexpr int kRecords = 3;

// Memory may grow by a page or two between runs of the same work; more than this is a leak.
constexpr long kMemorySlackKiB = 256;

// The sanitizers' allocator holds freed memory back and keeps caches of its own, so that a peak
// there grows with the allocations made rather than with what is kept: the memory is compared in
// the normal build only (the descriptors in both).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = false;
#else
constexpr bool kOwnAllocator = true;
#endif

struct Figures {
    int descriptors = 0;
    long peakKiB = 0;

    void take(int d, long kib) {
        descriptors = std::max(descriptors, d);
        peakKiB = std::max(peakKiB, kib);
    }
};

class NetworkSoak : public ProgramCase {
protected:
    void SetUp() override {
        ProgramCase::SetUp();
        std::string why;
        if (!LinkedHosts::available(why))
            GTEST_SKIP() << why;
    }
    void TearDown() override {
        servers_.clear();
        inside_.reset();
        link_.reset();
        ProgramCase::TearDown();
    }

    static std::string unit(int i) { return "unit" + std::to_string(i); }
    static std::string records(int i) {
        std::string bytes;
        for (int r = 0; r < kRecords; ++r)
            bytes += "U" + std::to_string(i) + "-REC" + std::to_string(1000 + r) + ",ITEM\n";
        return bytes;
    }

    // The most of each collector's figures, as they stand between two rounds.
    Figures collectors() const {
        Figures f;
        for (const auto& server : servers_)
            f.take(openDescriptors(server->pid()).value_or(-1),
                   peakResidentKiB(server->pid()).value_or(-1));
        return f;
    }

    void record(const std::string& what, const Figures& f) {
        RecordProperty(what + "_descriptors", f.descriptors);
        RecordProperty(what + "_peak_kib", static_cast<int>(f.peakKiB));
    }

    std::optional<LinkedHosts> link_;
    std::optional<LinkedHosts::Inside> inside_;
    std::vector<std::unique_ptr<CollectorProcess>> servers_;
};

TEST_F(NetworkSoak, ShouldCompleteAThousandUploadsEightAtATimeWithFlatDescriptorsAndMemory) {
    link_.emplace(LinkShape{}, path("link"));
    inside_.emplace(link_->programHost());
    {
        const LinkedHosts::Inside there(link_->serverHost());
        for (int i = 0; i < kServers; ++i) {
            writeFile(unit(i) + ".mem", records(i));
            servers_.push_back(std::make_unique<CollectorProcess>(
                path(unit(i) + ".mem").string() + "?realtime=1", CollectorProcess::defaultBinary(),
                0, LinkedHosts::kServerAddress));
        }
    }
    Figures firstPrograms, lastPrograms, firstCollectors, lastCollectors;
    int failures = 0;
    for (int round = 0; round < kRounds && failures == 0; ++round) {
        std::vector<std::unique_ptr<PlainProcess>> uploads;
        std::vector<bool> ended;
        for (int i = 0; i < kServers; ++i) {
            uploads.push_back(std::make_unique<PlainProcess>(PlainRun{
                .args = {VOKITRA_BINARY, "upload", "--com1",
                         LinkedHosts::device(servers_[static_cast<std::size_t>(i)]->port()), "-o",
                         unit(i) + ".dat", "--quiet"},
                .workingDirectory = path(""),
                .standardOutput = path(unit(i) + ".out"),
                .standardError = path(unit(i) + ".err")}));
            // A first look at once: its figures are taken only while it is seen running.
            ended.push_back(uploads.back()->wait(std::chrono::milliseconds(0)));
        }
        // Each is looked at every few milliseconds while it runs, so that its figures are its
        // own: one that ended before the first look would report its fork's.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::find(ended.begin(), ended.end(), false) != ended.end() &&
               std::chrono::steady_clock::now() < limit) {
            for (std::size_t i = 0; i < uploads.size(); ++i)
                if (!ended[i])
                    ended[i] = uploads[i]->wait(std::chrono::milliseconds(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < kServers; ++i) {
            SCOPED_TRACE(unit(i) + ", round " + std::to_string(round));
            PlainProcess& upload = *uploads[static_cast<std::size_t>(i)];
            EXPECT_TRUE(ended[static_cast<std::size_t>(i)]);
            EXPECT_EQ(upload.exitStatus(), 0) << readFile(unit(i) + ".err");
            EXPECT_EQ(readFile(unit(i) + ".dat"), records(i) + "\x04");
            failures += !ended[static_cast<std::size_t>(i)] || upload.exitStatus() != 0;
            std::filesystem::remove(path(unit(i) + ".dat"));
            // One that ended before it was seen running would report its fork's memory.
            if (upload.mostDescriptors() == 0)
                continue;
            if (round < kEdgeRounds)
                firstPrograms.take(upload.mostDescriptors(), upload.peakResidentKiB());
            if (round >= kRounds - kEdgeRounds)
                lastPrograms.take(upload.mostDescriptors(), upload.peakResidentKiB());
        }
        if (round == kEdgeRounds - 1)
            firstCollectors = collectors();
    }
    lastCollectors = collectors();
    record("program_first_hundred", firstPrograms);
    record("program_last_hundred", lastPrograms);
    record("collector_after_first_hundred", firstCollectors);
    record("collector_after_last", lastCollectors);

    ASSERT_EQ(failures, 0);
    EXPECT_GT(firstPrograms.descriptors, 0);
    EXPECT_EQ(lastPrograms.descriptors, firstPrograms.descriptors);
    if (kOwnAllocator) {
        EXPECT_LE(lastPrograms.peakKiB, firstPrograms.peakKiB + kMemorySlackKiB);
    }
    EXPECT_GT(firstCollectors.descriptors, 0);
    EXPECT_EQ(lastCollectors.descriptors, firstCollectors.descriptors);
    if (kOwnAllocator) {
        EXPECT_LE(lastCollectors.peakKiB, firstCollectors.peakKiB + kMemorySlackKiB);
    }
}

} // namespace
} // namespace e2e
