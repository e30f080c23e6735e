// Measures uploads over a network serial port to vokitra-collector on loopback beside the same
// uploads on the in-process simulated collector, from one run: throughput against the line's
// limit, CPU of the program, and CPU of the collector's own process.
//
// Prints one figure a line, as a ratio, and asserts nothing; a measurement that could not be
// taken is reported on its own line and makes the exit status 1.
#include "bench/bench_support.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

namespace {

using namespace bench;

constexpr double kNetworkThroughputTarget = 0.95;

struct Run {
    Transport transport;
    CollectorLog log;
    const char* name;
};

// With the log the line's timing is read; without it the CPU figures are free of the writes
// the simulated device makes for every byte (in the program's own process when in process).
constexpr Run kRuns[] = {
    {Transport::InProcess, CollectorLog::On, "in process (sim:), collector's log on"},
    {Transport::Network, CollectorLog::On, "rfc2217 loopback, collector's log on"},
    {Transport::InProcess, CollectorLog::Off, "in process (sim:), collector's log off"},
    {Transport::Network, CollectorLog::Off, "rfc2217 loopback, collector's log off"},
};

void measure(const std::string& binary, const LineCase& line, const Run& run) {
    std::string memory;
    std::optional<Program> program;
    try {
        memory = memoryForLine(line);
        program.emplace(binary, line, memory, "realtime=1", run.log, run.transport);
    } catch (const std::exception& e) {
        reportFailure(std::string("uploads ") + run.name, e.what());
        return;
    }
    const bool network = run.transport == Transport::Network;
    const std::size_t bytes = memory.size();
    for (const auto& mode : kModes) {
        const std::string what =
            std::string(line.name) + " " + std::string(mode.name) + ", " + run.name;
        try {
            const UploadFigures f = upload(*program, line, mode, memory);
            if (run.log == CollectorLog::On)
                report("throughput %s: %.4f of the line limit (%zu bytes, %zu received%s)",
                       what.c_str(), f.throughput, bytes, f.received,
                       targetText("at least", network ? kNetworkThroughputTarget : 0).c_str());
            const bool programsOwn = network || run.log == CollectorLog::Off;
            report("cpu of the program during the upload %s: %.4f of a core%s", what.c_str(), f.cpu,
                   targetText("under", programsOwn ? line.uploadCpuTarget : 0).c_str());
            if (network)
                report("cpu of vokitra-collector during the upload %s: %.4f of a core",
                       what.c_str(), f.collectorCpu);
        } catch (const std::exception& e) {
            reportFailure("upload " + what, e.what());
            return;
        }
    }
    try {
        program->leave();
    } catch (const std::exception& e) {
        reportFailure(std::string("leaving the program after the uploads ") + run.name, e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string binary = programBinary(argc, argv, VOKITRA_BINARY);
    if (binary.empty())
        return 2;
    for (const Run& run : kRuns)
        measure(binary, kLines[0], run);
    return failed ? 1 : 0;
}
