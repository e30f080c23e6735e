// Measures uploads from vokitra-collector on a far host, across a link that holds every packet
// 30 ms each way with 10 ms of jitter: the round trip, and each upload's throughput against the
// line's limit and against the bound of one byte a round trip.
//
// The program raises RTS for one byte and waits for it, so no upload can pass one byte a round
// trip, whatever the line's speed. Prints one figure a line, as a ratio, and asserts nothing; a
// measurement that could not be taken is reported on its own line and makes the exit status 1.
// It needs root, for the hosts' network namespaces. BENCH_FAR_BYTES sets the memory uploaded
// (400 bytes by default, some 25 s an upload).
#include "bench/bench_support.h"
#include "e2e/linked_hosts.h"
#include "e2e/plain_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr e2e::LinkShape kFarLink{.delayMs = 30, .jitterMs = 10};
constexpr std::size_t kDefaultBytes = 400;
constexpr int kRoundTrips = 40;
const LineCase& kLine = kLines[0]; // 9600 7E2, the program's default

std::size_t farBytes() {
    const char* value = std::getenv("BENCH_FAR_BYTES");
    const long long bytes = value != nullptr ? std::atoll(value) : 0;
    return bytes >= static_cast<long long>(kRecordLength) ? static_cast<std::size_t>(bytes)
                                                          : kDefaultBytes;
}

struct RoundTrip {
    double medianMs = 0;
    double meanMs = 0;
};

RoundTrip roundTrip(const e2e::LinkedHosts& link) {
    std::vector<double> ms;
    for (int i = 0; i < kRoundTrips; ++i) {
        const double one = link.roundTripMs();
        if (one < 0)
            throw std::runtime_error("a round trip found no answer");
        ms.push_back(one);
    }
    std::sort(ms.begin(), ms.end());
    return {.medianMs = ms[ms.size() / 2],
            .meanMs = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size())};
}

void reportThroughput(const std::string& what, const UploadFigures& f, const RoundTrip& trip) {
    const double bytesPerSecond = f.throughput * lineLimit(kLine);
    report("throughput %s: %.4f of the line limit, %.3f of one byte a round trip (%.1f bytes/s, "
           "%zu bytes received)",
           what.c_str(), f.throughput, bytesPerSecond * trip.meanMs / 1000.0, bytesPerSecond,
           f.received);
}

// vokitra upload to its own collector on the far host, the throughput read off that
// collector's log as for the full screen.
UploadFigures screenless(const std::string& binary, const std::string& memory,
                         const e2e::LinkedHosts& link) {
    const ScratchDir dir;
    writeFile(dir.path() / "collector.mem", memory);
    const std::string log = (dir.path() / "collector.log").string();
    std::optional<e2e::CollectorProcess> collector;
    {
        const e2e::LinkedHosts::Inside there(link.serverHost());
        collector.emplace((dir.path() / "collector.mem").string() + "?realtime=1&log=" + log,
                          e2e::CollectorProcess::defaultBinary(), 0,
                          e2e::LinkedHosts::kServerAddress);
    }
    e2e::PlainProcess upload(
        e2e::PlainRun{.args = {binary, "upload", "--com1", collector->device(), "--quiet"},
                      .workingDirectory = dir.path(),
                      .standardOutput = dir.path() / "upload.out",
                      .standardError = dir.path() / "upload.err"});
    const double seconds = static_cast<double>(memory.size() + 1) / lineLimit(kLine);
    if (!upload.wait(std::chrono::milliseconds(static_cast<long long>(seconds * 100'000) + 60'000)))
        throw std::runtime_error("vokitra upload did not end");
    if (upload.exitStatus() != 0)
        throw std::runtime_error("vokitra upload ended with status " +
                                 std::to_string(upload.exitStatus()) + ": " +
                                 readWhole(dir.path() / "upload.err"));
    return lineFigures(log, kLine);
}

} // namespace

int main(int argc, char** argv) {
    const std::string binary = programBinary(argc, argv, VOKITRA_BINARY);
    if (binary.empty())
        return 2;
    std::string why;
    if (!e2e::LinkedHosts::available(why)) {
        reportFailure("uploads from a far port server", why);
        return 1;
    }
    const ScratchDir dir;
    try {
        const e2e::LinkedHosts link(kFarLink, dir.path() / "link");
        // The program, and the collector's clients, on the program's host from here on.
        const e2e::LinkedHosts::Inside inside(link.programHost());
        const RoundTrip trip = roundTrip(link);
        report("round trip of the far link (30 ms each way, 10 ms jitter): median %.1f ms, mean "
               "%.1f ms (%d connections refused)",
               trip.medianMs, trip.meanMs, kRoundTrips);
        report("bound one byte a round trip sets on the far link: %.4f of the line limit "
               "(%.1f bytes/s against %.1f)",
               1000.0 / trip.meanMs / lineLimit(kLine), 1000.0 / trip.meanMs, lineLimit(kLine));
        const std::string memory = collectorMemory(farBytes() / kRecordLength);
        Program program(binary, kLine, memory, "realtime=1", CollectorLog::On, Transport::Network,
                        &link);
        for (const auto& mode : kModes)
            reportThroughput(std::string(mode.name) + " upload from the far port server",
                             upload(program, kLine, mode, memory), trip);
        program.leave();
        reportThroughput("vokitra upload from the far port server",
                         screenless(binary, memory, link), trip);
    } catch (const std::exception& e) {
        reportFailure("uploads from a far port server", e.what());
    }
    return failed ? 1 : 0;
}
