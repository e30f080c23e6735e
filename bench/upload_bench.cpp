// Measures the real program on the simulated collector: upload throughput against the line's
// limit, CPU while waiting and uploading, peak resident memory, terminal bytes per echoed byte,
// echo latency, and the first screen's bytes and time. Its echo figures are those of the sim:
// path, whose bytes come on timed wakes; bench/peers measures the echo on the real serial
// backend, beside the serial terminals people use.
//
// Prints one figure a line, as a ratio, and asserts nothing; a measurement that could not be
// taken is reported on its own line and makes the exit status 1.
#include "bench/bench_support.h"
#include "bench/first_screen.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace bench;

constexpr double kMedianLatencyTargetMs = 0.5;
constexpr double kMaxLatencyTargetMs = 2;
constexpr std::size_t kFirstScreenBytesTarget = 2300;
constexpr int kFirstScreenRuns = 3;

const char* logWords(CollectorLog log) {
    return log == CollectorLog::On ? "collector's log on" : "collector's log off";
}

// Both uploads at one speed in one run of the program. With the log: throughput, CPU and
// terminal output, then the peak memory; without it: CPU only.
void measureUploads(const std::string& binary, const LineCase& line, CollectorLog log,
                    std::optional<Seconds> menuSpan) {
    const std::string label(line.name);
    const std::string run = label + ", " + std::string(logWords(log));
    std::string memory;
    std::optional<Program> program;
    try {
        memory = memoryForLine(line);
        program.emplace(binary, line, memory, "realtime=1", log);
    } catch (const std::exception& e) {
        reportFailure("uploads at " + run, e.what());
        return;
    }
    const std::size_t bytes = memory.size();
    if (menuSpan) {
        try {
            report("cpu at the main menu: %.4f of a core (%.0f s%s)",
                   idleCpu(program->session, *menuSpan), menuSpan->count(),
                   targetText("under", kIdleCpuTarget).c_str());
        } catch (const std::exception& e) {
            reportFailure("cpu at the main menu", e.what());
        }
    }
    for (const auto& mode : kModes) {
        const std::string what = label + " " + std::string(mode.name);
        try {
            const UploadFigures f = upload(*program, line, mode, memory, EchoTiming::On);
            if (log == CollectorLog::On)
                report("throughput %s: %.4f of the line limit (%zu bytes, %zu received%s)",
                       what.c_str(), f.throughput, bytes, f.received,
                       targetText("at least", line.throughputTarget).c_str());
            // The target is the program's own; the log is the simulated device's.
            const double cpuTarget = log == CollectorLog::Off ? line.uploadCpuTarget : 0;
            report("cpu during the upload %s, %s: %.4f of a core (%zu bytes%s)", what.c_str(),
                   logWords(log), f.cpu, bytes, targetText("under", cpuTarget).c_str());
            if (log == CollectorLog::On) {
                report("terminal bytes per echoed byte %s: %.3f (%zu bytes echoed%s)", what.c_str(),
                       f.terminalBytesPerEcho, f.received,
                       targetText("under", kTerminalBytesTarget).c_str());
                report("echo latency %s, sim: path, arrival to the screen: median %.2f ms (%.3f of "
                       "the %.1f ms target), max %.2f ms (%.3f of the %.0f ms target; %zu bytes "
                       "timed)",
                       what.c_str(), f.echo.medianMs, f.echo.medianMs / kMedianLatencyTargetMs,
                       kMedianLatencyTargetMs, f.echo.maxMs, f.echo.maxMs / kMaxLatencyTargetMs,
                       kMaxLatencyTargetMs, f.echo.bytes);
            }
        } catch (const std::exception& e) {
            reportFailure("upload " + what + ", " + std::string(logWords(log)), e.what());
            return;
        }
    }
    try {
        if (log == CollectorLog::On) {
            const double mib = peakResidentMiB(program->session.pid());
            report("peak resident memory after both uploads at %s: %.3f of %.0f MiB (%.2f MiB)",
                   label.c_str(), mib / kMemoryTargetMiB, kMemoryTargetMiB, mib);
        }
        program->leave();
    } catch (const std::exception& e) {
        reportFailure("leaving the program after the uploads at " + run, e.what());
    }
}

// The main menu as the program first draws it: the medians of a few runs.
void measureFirstScreen(const std::string& binary) {
    FirstScreen first;
    try {
        first = firstScreen(binary, kFirstScreenRuns);
    } catch (const std::exception& e) {
        reportFailure("first screen", e.what());
        return;
    }
    report("first screen: %zu bytes (%.3f of the %zu target), %.2f ms from exec to its end "
           "(medians of %d runs)",
           first.bytes,
           static_cast<double>(first.bytes) / static_cast<double>(kFirstScreenBytesTarget),
           kFirstScreenBytesTarget, first.ms, kFirstScreenRuns);
}

struct WaitCase {
    std::string_view figure;
    std::string_view collectorOptions;
    // Brings the program from the main menu into the wait.
    std::function<void(e2e::VtermSession&)> enter;
    // The program gives up this wait on its own after a while; measure for less.
    std::optional<Seconds> longest;
};

void measureWaits(const std::string& binary, Seconds idleSpan) {
    const std::string memory = collectorMemory(3);
    const std::string firstRecord = memory.substr(0, kRecordLength - 1);
    const WaitCase cases[] = {
        {.figure = "cpu while waiting for DSR",
         .collectorOptions = "dsr-delay=600000",
         .enter =
             [](e2e::VtermSession& s) {
                 s.type("4");
                 await(s, "Establishing Communication on COM1");
             },
         // Four seconds without DSR end the wait with the not-detected message.
         .longest = Seconds(3)},
        {.figure = "cpu while waiting for the memory clear reply",
         .collectorOptions = "stall-after=0",
         .enter =
             [](e2e::VtermSession& s) {
                 s.type("4");
                 await(s, "Warning!!!");
                 s.type("y");
                 await(s, "Clearing Vokitra's Memory");
             },
         .longest = std::nullopt},
        {.figure = "cpu while waiting for a silent device during an upload",
         .collectorOptions = "stall-after=0",
         .enter =
             [](e2e::VtermSession& s) {
                 s.type("2");
                 await(s, kUploading);
             },
         .longest = std::nullopt},
        {.figure = "cpu while waiting for the answer to a record",
         .collectorOptions = "",
         .enter =
             [&firstRecord](e2e::VtermSession& s) {
                 s.type("3");
                 await(s, firstRecord);
             },
         .longest = std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            Program program(binary, kLines[0], memory, c.collectorOptions, CollectorLog::Off);
            c.enter(program.session);
            const Seconds span = c.longest ? std::min(*c.longest, idleSpan) : idleSpan;
            report("%.*s: %.4f of a core (%.0f s%s)", static_cast<int>(c.figure.size()),
                   c.figure.data(), idleCpu(program.session, span), span.count(),
                   targetText("under", kIdleCpuTarget).c_str());
        } catch (const std::exception& e) {
            reportFailure(c.figure, e.what());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string binary = programBinary(argc, argv, VOKITRA_BINARY);
    if (binary.empty())
        return 2;
    const Seconds idleSpan(secondsFromEnvironment("BENCH_IDLE_SECONDS", 10));
    measureFirstScreen(binary);
    measureWaits(binary, idleSpan);
    measureUploads(binary, kLines[0], CollectorLog::On, idleSpan);
    measureUploads(binary, kLines[0], CollectorLog::Off, std::nullopt);
    // At 300 baud a run without the log would double the longest part of the benchmark.
    measureUploads(binary, kLines[1], CollectorLog::On, std::nullopt);
    return failed ? 1 : 0;
}
