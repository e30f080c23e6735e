// Measures the real program on the simulated collector: upload throughput against the line's
// limit, CPU while waiting and uploading, peak resident memory, and terminal bytes per echoed byte.
//
// Prints one figure a line, as a ratio, and asserts nothing; a measurement that could not be
// taken is reported on its own line and makes the exit status 1.
#include "e2e/collector_log.h"
#include "e2e/vterm_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::string_view kMenuTitle = "Vokitra Interface Program";
constexpr std::string_view kUploading = "Uploading Data";
constexpr std::string_view kEndOfTransmission = "End of transmission, Hit any key to continue.";
constexpr std::size_t kRecordLength = 40; // 39 characters and the LF terminator
constexpr std::size_t kDefaultMemoryBytes = 20000;
constexpr double kMemoryTargetMiB = 4.0;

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

constexpr std::array kLines{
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

constexpr std::array kModes{
    ModeCase{.mode = Mode::Automatic, .name = "automatic", .menuKey = "2"},
    ModeCase{.mode = Mode::Interactive, .name = "interactive", .menuKey = "3"},
};

constexpr double kIdleCpuTarget = 0.01;
constexpr double kTerminalBytesTarget = 4.0;

double bitsPerCharacter(const LineCase& line) {
    return 1 + line.dataBits + (line.parity ? 1 : 0) + line.stopBits;
}

// Characters a second the line can carry at most.
double lineLimit(const LineCase& line) {
    return line.baud / bitsPerCharacter(line);
}

bool failed = false;

[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
    std::printf("\n");
    std::fflush(stdout);
}

void reportFailure(std::string_view figure, std::string_view why) {
    failed = true;
    std::printf("%.*s: not measured\n", static_cast<int>(figure.size()), figure.data());
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(figure.size()), figure.data(),
                 static_cast<int>(why.size()), why.data());
}

std::string targetText(std::string_view relation, double target) {
    if (target <= 0)
        return "";
    std::ostringstream out;
    out << "; target " << relation << " " << target;
    return out.str();
}

std::size_t bytesFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return kDefaultMemoryBytes;
    const long long bytes = std::atoll(value);
    if (bytes < static_cast<long long>(kRecordLength))
        throw std::invalid_argument(std::string(name) + " must be at least " +
                                    std::to_string(kRecordLength));
    return static_cast<std::size_t>(bytes);
}

double secondsFromEnvironment(const char* name, double fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    const double seconds = std::atof(value);
    return seconds > 0 ? seconds : fallback;
}

// Plain printable text, each record distinct, so that the echo is ordinary characters.
std::string collectorMemory(std::size_t records) {
    std::string memory;
    memory.reserve(records * kRecordLength);
    for (std::size_t i = 0; i < records; ++i) {
        std::string record = "RECORD " + std::to_string(100000 + i) + " ITEM-" +
                             std::to_string(i % 97) + " QTY " + std::to_string(i % 13 + 1);
        record.resize(kRecordLength - 1, '.');
        memory += record;
        memory += '\n';
    }
    return memory;
}

// A scratch directory of its own, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "vokitra-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch directory");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    fs::path operator/(std::string_view name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

    void write(std::string_view name, std::string_view bytes) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (path_ / name).string());
    }

private:
    fs::path path_;
};

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

// CPU time of every thread of the process: the scheduler's nanosecond count where the kernel
// keeps it, otherwise user and system clock ticks.
double cpuSeconds(int pid) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    double total = 0;
    bool counted = false;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long ns = 0;
        if (in >> ns) {
            total += static_cast<double>(ns) / 1e9;
            counted = counted || ns > 0;
        }
    }
    if (counted)
        return total;
    std::istringstream fields(readWhole(proc / "stat"));
    std::string field;
    // The command name, field 2, is in parentheses and may hold blanks: skip past its end.
    std::getline(fields, field, ')');
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double peakResidentMiB(int pid) {
    std::istringstream status(readWhole(fs::path("/proc") / std::to_string(pid) / "status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0; // the kernel counts in kB
    }
    throw std::runtime_error("no VmHWM in /proc/" + std::to_string(pid) + "/status");
}

bool screenHolds(const e2e::VtermSession& s, std::string_view text) {
    for (int r = 1; r <= s.rows(); ++r)
        if (s.rowText(r).find(text) != std::string::npos)
            return true;
    return false;
}

void await(e2e::VtermSession& s, std::string_view text,
           std::chrono::milliseconds timeout = e2e::kDefaultTimeout) {
    const auto result = s.waitFor(
        [text](const e2e::VtermSession& t) { return screenHolds(t, text); }, timeout, text);
    if (!result)
        throw std::runtime_error(result.message());
}

// The collector's log costs the program a write(2) for every line change and byte; the CPU
// figures are wanted with it and without it.
enum class CollectorLog { On, Off };

// The program in its own directory on a terminal of 80 x 25, at the main menu.
class Program {
public:
    Program(const std::string& binary, const LineCase& line, std::string_view memory,
            std::string_view collectorOptions, CollectorLog log = CollectorLog::On)
        : logged_(log == CollectorLog::On) {
        dir_.write("VOKITRA.DAT", line.settingsRecord);
        dir_.write("collector.mem", memory);
        // Appended piece by piece: GCC 12 misreads "literal" + std::string&& at -O3 (-Wrestrict).
        std::string com1 = "sim:";
        com1 += (dir_ / "collector.mem").string();
        char separator = '?';
        const auto option = [&](std::string_view text) {
            if (text.empty())
                return;
            com1 += separator;
            com1 += text;
            separator = '&';
        };
        if (logged_)
            option("log=" + logPath());
        option(collectorOptions);
        session.start(e2e::StartOptions{.binary = binary,
                                        .env = {{"VOKITRA_COM1", com1}},
                                        .workingDirectory = dir_.path().string()});
        await(session, kMenuTitle);
    }

    bool logged() const { return logged_; }
    std::string logPath() const { return (dir_ / "collector.log").string(); }
    void forgetLog() const { fs::remove(logPath()); }

    e2e::VtermSession session;

private:
    ScratchDir dir_;
    bool logged_;
};

// CPU over wall time while the program is left alone, reading its terminal all the while so
// that it is never held up writing to it.
double idleCpu(e2e::VtermSession& s, Seconds span) {
    const double cpu0 = cpuSeconds(s.pid());
    const auto wall0 = Clock::now();
    const auto end = wall0 + std::chrono::duration_cast<Clock::duration>(span);
    while (Clock::now() < end && !s.exited()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        s.pump(std::clamp(left, std::chrono::milliseconds{1}, std::chrono::milliseconds{50}));
    }
    if (s.exited())
        throw std::runtime_error("the program ended while it was measured");
    const double cpu1 = cpuSeconds(s.pid());
    return (cpu1 - cpu0) / Seconds(Clock::now() - wall0).count();
}

struct UploadFigures {
    double throughput = 0;
    double cpu = 0;
    double terminalBytesPerEcho = 0;
    std::size_t received = 0;
};

// From the ENQ to the moment the last byte (the EOT) was complete on the line, in the
// collector's own clock.
UploadFigures lineFigures(const std::string& logPath, const LineCase& line) {
    const auto events = e2e::readCollectorLog(logPath);
    const auto enq = std::find_if(events.begin(), events.end(), [](const e2e::LogEvent& e) {
        return e.what == "rx" && e.value == "05";
    });
    if (enq == events.end())
        throw std::runtime_error("no ENQ in the collector's log");
    UploadFigures figures;
    double lastTxMs = enq->ms;
    for (auto e = enq; e != events.end(); ++e) {
        if (e->what == "tx") {
            ++figures.received;
            lastTxMs = e->ms;
        }
    }
    if (figures.received == 0)
        throw std::runtime_error("the collector sent nothing after the ENQ");
    const double characterMs = 1000.0 / lineLimit(line);
    const double seconds = (lastTxMs + characterMs - enq->ms) / 1000.0;
    figures.throughput = static_cast<double>(figures.received) / seconds / lineLimit(line);
    return figures;
}

UploadFigures upload(Program& program, const LineCase& line, const ModeCase& mode,
                     std::size_t records) {
    auto& s = program.session;
    program.forgetLog();
    s.type(mode.menuKey);
    // The title is drawn just before the ENQ goes out; the program shows it when it first
    // waits for a byte.
    await(s, kUploading);
    const double cpu0 = cpuSeconds(s.pid());
    const auto wall0 = Clock::now();
    const std::size_t output0 = s.output().size();
    if (mode.mode == Mode::Interactive)
        s.type(std::string(records, 'A')); // typed ahead, each answers the next record
    const double expected = static_cast<double>(records * kRecordLength + 1) / lineLimit(line);
    await(s, kEndOfTransmission,
          std::chrono::milliseconds(static_cast<long long>(expected * 1500) + 30000));
    const double cpu1 = cpuSeconds(s.pid());
    const auto wall1 = Clock::now();
    const std::size_t output1 = s.output().size();

    UploadFigures figures;
    if (program.logged())
        figures = lineFigures(program.logPath(), line);
    else
        figures.received = records * kRecordLength + 1; // the memory and the EOT
    figures.cpu = (cpu1 - cpu0) / Seconds(wall1 - wall0).count();
    // Display is on, so every received byte is echoed.
    figures.terminalBytesPerEcho =
        static_cast<double>(output1 - output0) / static_cast<double>(figures.received);
    s.type(" ");
    await(s, kMenuTitle);
    return figures;
}

const char* logWords(CollectorLog log) {
    return log == CollectorLog::On ? "collector's log on" : "collector's log off";
}

// Both uploads at one speed in one run of the program. With the log: throughput, CPU and
// terminal output, then the peak memory; without it: CPU only.
void measureUploads(const std::string& binary, const LineCase& line, CollectorLog log,
                    std::optional<Seconds> menuSpan) {
    const std::string label(line.name);
    const std::string run = label + ", " + std::string(logWords(log));
    std::size_t records = 0;
    std::optional<Program> program;
    try {
        records = bytesFromEnvironment(line.bytesVariable) / kRecordLength;
        program.emplace(binary, line, collectorMemory(records), "realtime=1", log);
    } catch (const std::exception& e) {
        reportFailure("uploads at " + run, e.what());
        return;
    }
    const std::size_t bytes = records * kRecordLength;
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
            const UploadFigures f = upload(*program, line, mode, records);
            if (log == CollectorLog::On)
                report("throughput %s: %.4f of the line limit (%zu bytes, %zu received%s)",
                       what.c_str(), f.throughput, bytes, f.received,
                       targetText("at least", line.throughputTarget).c_str());
            // The target is the program's own; the log is the simulated device's.
            const double cpuTarget = log == CollectorLog::Off ? line.uploadCpuTarget : 0;
            report("cpu during the upload %s, %s: %.4f of a core (%zu bytes%s)", what.c_str(),
                   logWords(log), f.cpu, bytes, targetText("under", cpuTarget).c_str());
            if (log == CollectorLog::On)
                report("terminal bytes per echoed byte %s: %.3f (%zu bytes echoed%s)", what.c_str(),
                       f.terminalBytesPerEcho, f.received,
                       targetText("under", kTerminalBytesTarget).c_str());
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
        program->session.press(e2e::Key::Esc);
        const auto exited = program->session.waitForExit();
        if (!exited)
            throw std::runtime_error(exited.message());
    } catch (const std::exception& e) {
        reportFailure("leaving the program after the uploads at " + run, e.what());
    }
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
    // Absolute, since the program starts in a scratch directory.
    const std::string binary = fs::absolute(argc > 1 ? argv[1] : VOKITRA_BINARY).string();
    if (::access(binary.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "cannot run %s: build the program first\n", binary.c_str());
        return 2;
    }
    const Seconds idleSpan(secondsFromEnvironment("BENCH_IDLE_SECONDS", 10));
    measureWaits(binary, idleSpan);
    measureUploads(binary, kLines[0], CollectorLog::On, idleSpan);
    measureUploads(binary, kLines[0], CollectorLog::Off, std::nullopt);
    // At 300 baud a run without the log would double the longest part of the benchmark.
    measureUploads(binary, kLines[1], CollectorLog::On, std::nullopt);
    return failed ? 1 : 0;
}
