// What the benchmarks share: the program on a pseudo-terminal against a collector, in process
// or over a network serial port, the line's limits, uploads and their figures, CPU time of a
// process, and printing figures.
#pragma once

#include "bench/echo_watch.h"
#include "e2e/collector_log.h"
#include "e2e/collector_process.h"
#include "e2e/linked_hosts.h"
#include "e2e/vterm_session.h"
#include "support/scratch.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

inline constexpr std::string_view kMenuTitle = "Vokitra Interface Program";
inline constexpr std::string_view kUploading = "Uploading Data";
inline constexpr std::string_view kEndOfTransmission =
    "End of transmission, Hit any key to continue.";
inline constexpr std::size_t kRecordLength = 40; // 39 characters and the LF terminator
inline constexpr std::size_t kDefaultMemoryBytes = 20000;
inline constexpr double kMemoryTargetMiB = 2.0;

struct LineCase {
    std::string_view name;
    int baud;
    int dataBits;
    bool parity;
    int stopBits;
    // The settings file for it: display YES, save NO, so the upload needs no file name.
    std::string_view settingsRecord;
    // The environment variable that may shorten the memory uploaded at this speed.
    const char* bytesVariable;
    // The targets set for this speed; 0 where none is set.
    double throughputTarget;
    double uploadCpuTarget;
};

inline constexpr std::array kLines{
    LineCase{.name = "9600 7E2",
             .baud = 9600,
             .dataBits = 7,
             .parity = true,
             .stopBits = 2,
             .settingsRecord = "COM1 9600 E72YESNO LF \r\n",
             .bytesVariable = "BENCH_9600_BYTES",
             .throughputTarget = 0.98,
             .uploadCpuTarget = 0.02},
    LineCase{.name = "300 8N1",
             .baud = 300,
             .dataBits = 8,
             .parity = false,
             .stopBits = 1,
             .settingsRecord = "COM1 300  N81YESNO LF \r\n",
             .bytesVariable = "BENCH_300_BYTES",
             .throughputTarget = 0,
             .uploadCpuTarget = 0},
};

enum class Mode { Automatic, Interactive };

struct ModeCase {
    Mode mode;
    std::string_view name;
    std::string_view menuKey;
};

inline constexpr std::array kModes{
    ModeCase{.mode = Mode::Automatic, .name = "automatic", .menuKey = "2"},
    ModeCase{.mode = Mode::Interactive, .name = "interactive", .menuKey = "3"},
};

inline constexpr double kIdleCpuTarget = 0.01;
inline constexpr double kTerminalBytesTarget = 1.03;

// A scratch directory of its own, removed with everything in it.
using ScratchDir = testing_support::TempDir;

void writeFile(const fs::path& path, std::string_view bytes);

// The collector's log costs the program a write(2) for every line change and byte; the CPU
// figures are wanted with it and without it.
enum class CollectorLog { On, Off };

double bitsPerCharacter(const LineCase& line);
// Characters a second the line can carry at most.
double lineLimit(const LineCase& line);

// Set by reportFailure; the exit status of a benchmark.
extern bool failed;
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);
void reportFailure(std::string_view figure, std::string_view why);
std::string targetText(std::string_view relation, double target);
std::size_t bytesFromEnvironment(const char* name);
double secondsFromEnvironment(const char* name, double fallback);
// The program to measure, absolute since it starts in a scratch directory: the first argument,
// else the build's own; empty, with the reason on standard error, when it cannot be run.
std::string programBinary(int argc, char** argv, const char* built);

// Plain printable text, each record distinct, so that the echo is ordinary characters.
std::string collectorMemory(std::size_t records);
// The whole records of the memory the line's variable asks for, or of the default size.
std::string memoryForLine(const LineCase& line);

std::string readWhole(const fs::path& path);
// CPU time of every thread of the process.
double cpuSeconds(int pid);
double peakResidentMiB(int pid);
bool screenHolds(const e2e::VtermSession& s, std::string_view text);
void await(e2e::VtermSession& s, std::string_view text,
           std::chrono::milliseconds timeout = e2e::kDefaultTimeout);

// How the program reaches the simulated collector: in its own process (sim:), or over a
// network serial port to vokitra-collector on loopback, or on the server's host of a link.
enum class Transport { InProcess, Network };

// The program in its own directory on a terminal of 80 x 25, at the main menu. With far given,
// the network's collector serves on far's server host; the program runs on the calling thread's.
class Program {
public:
    Program(const std::string& binary, const LineCase& line, std::string_view memory,
            std::string_view collectorOptions, CollectorLog log = CollectorLog::On,
            Transport transport = Transport::InProcess, const e2e::LinkedHosts* far = nullptr);

    bool logged() const { return logged_; }
    std::string logPath() const { return (dir_ / "collector.log").string(); }
    void forgetLog() const { fs::remove(logPath()); }
    // The collector's own process; 0 when it runs inside the program.
    int collectorPid() const { return collector_ ? collector_->pid() : 0; }
    // Esc from the main menu, and the program's end.
    void leave();

    e2e::VtermSession session;

private:
    ScratchDir dir_;
    bool logged_;
    std::optional<e2e::CollectorProcess> collector_;
};

// CPU over wall time while the program is left alone, reading its terminal all the while so
// that it is never held up writing to it.
double idleCpu(e2e::VtermSession& s, Seconds span);

struct UploadFigures {
    double throughput = 0;
    double cpu = 0;
    double collectorCpu = 0; // of the collector's own process, when it has one
    double terminalBytesPerEcho = 0;
    std::size_t received = 0;
    EchoLatency echo; // when the echo was timed
};

// The collector's log from the ENQ that starts an upload on.
std::vector<e2e::LogEvent> eventsFromEnq(const std::string& logPath);

// From the ENQ to the moment the last byte (the EOT) was complete on the line, in the
// collector's own clock.
UploadFigures lineFigures(const std::string& logPath, const LineCase& line);

// Timing the echo reads the screen at every read of the terminal; it needs the collector's log.
enum class EchoTiming { Off, On };

// One upload of the collector's memory in the given mode, from the main menu back to it.
UploadFigures upload(Program& program, const LineCase& line, const ModeCase& mode,
                     std::string_view memory, EchoTiming timing = EchoTiming::Off);

} // namespace bench
