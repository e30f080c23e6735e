// Measures the real program on the simulated collector: upload throughput against the line's
// limit, CPU while waiting and uploading, peak resident memory, terminal bytes per echoed byte,
// echo latency, and the first screen's bytes and time.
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
#include <vector>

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
constexpr double kMedianLatencyTargetMs = 8;
constexpr double kMaxLatencyTargetMs = 17;
constexpr std::size_t kFirstScreenBytesTarget = 2300;
constexpr int kFirstScreenRuns = 3;
// The first screen has ended once the program has written nothing for this long.
constexpr std::chrono::milliseconds kQuietAfterFirstScreen{300};
// The echo window of the uploads.
constexpr int kEchoTop = 4;
constexpr int kEchoBottom = 18;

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
        if (logged_) {
            option("log=" + logPath());
            // Times the bench can set against its own reads of the terminal.
            option("log-clock=monotonic");
        }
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
    // From a byte's arrival to the read of the terminal output that showed it.
    double medianLatencyMs = 0;
    double maxLatencyMs = 0;
    std::size_t latencyBytes = 0;
};

double monotonicMs(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Follows the echo on the screen as the terminal output is read: when each byte of the memory
// first showed. Records are 39 characters and an LF; the LF shows only as the next record's
// start, so only the characters are timed. A row shows a record whose number it shows whole, or
// else the one after the highest number on the screen, the record being echoed.
class EchoWatch {
public:
    explicit EchoWatch(std::string_view memory) : memory_(memory), shownAtMs_(memory.size(), -1) {}

    void look(const e2e::VtermSession& s) {
        const double nowMs = monotonicMs(Clock::now());
        std::size_t shown = 0;
        std::optional<std::size_t> highest;
        std::vector<std::string> partial;
        for (int r = kEchoTop; r <= kEchoBottom; ++r) {
            std::string row = s.text(r, 1, kRecordLength - 1);
            if (const auto record = numberShown(row)) {
                highest = std::max(highest.value_or(0), *record);
                shown = std::max(shown, *record * kRecordLength + shownPrefix(row, *record));
            } else {
                partial.push_back(std::move(row));
            }
        }
        const std::size_t next = highest ? *highest + 1 : 0;
        for (const std::string& row : partial) {
            if (const std::size_t n = shownPrefix(row, next); n > 0)
                shown = std::max(shown, next * kRecordLength + n);
        }
        for (; seen_ < shown && seen_ < memory_.size(); ++seen_)
            shownAtMs_[seen_] = nowMs;
    }

    // When the byte at index showed, or -1 when it never did.
    double shownAtMs(std::size_t index) const { return shownAtMs_[index]; }

private:
    // The record whose "RECORD 1nnnnn " the row begins with.
    std::optional<std::size_t> numberShown(const std::string& row) const {
        constexpr std::string_view kWord = "RECORD ";
        constexpr std::size_t kDigits = 6;
        if (!row.starts_with(kWord) || row.size() <= kWord.size() + kDigits ||
            row[kWord.size() + kDigits] != ' ')
            return std::nullopt;
        std::size_t number = 0;
        for (std::size_t i = kWord.size(); i < kWord.size() + kDigits; ++i) {
            if (row[i] < '0' || row[i] > '9')
                return std::nullopt;
            number = number * 10 + static_cast<std::size_t>(row[i] - '0');
        }
        if (number < 100000 || (number - 100000) * kRecordLength >= memory_.size())
            return std::nullopt;
        return number - 100000;
    }

    // Leading characters of the record that the row shows.
    std::size_t shownPrefix(const std::string& row, std::size_t record) const {
        const std::size_t at = record * kRecordLength;
        if (at >= memory_.size())
            return 0;
        const std::string_view text = memory_.substr(at, kRecordLength - 1);
        std::size_t n = 0;
        while (n < text.size() && n < row.size() && row[n] == text[n])
            ++n;
        return n;
    }

    std::string_view memory_;
    std::vector<double> shownAtMs_;
    std::size_t seen_ = 0;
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

void latencyFigures(const std::string& logPath, const LineCase& line, const EchoWatch& watch,
                    std::size_t memoryBytes, UploadFigures& figures) {
    const auto events = e2e::readCollectorLog(logPath);
    const auto enq = std::find_if(events.begin(), events.end(), [](const e2e::LogEvent& e) {
        return e.what == "rx" && e.value == "05";
    });
    // The log's time is the byte's start on the line; it has arrived one character later.
    const double characterMs = 1000.0 / lineLimit(line);
    std::vector<double> latencies;
    std::size_t index = 0;
    for (auto e = enq; e != events.end() && index < memoryBytes; ++e) {
        if (e->what != "tx")
            continue;
        const double shownMs = watch.shownAtMs(index);
        if (index % kRecordLength != kRecordLength - 1 && shownMs >= 0)
            latencies.push_back(std::max(0.0, shownMs - (e->ms + characterMs)));
        ++index;
    }
    if (latencies.empty())
        throw std::runtime_error("no echoed byte was seen on the screen");
    std::sort(latencies.begin(), latencies.end());
    figures.medianLatencyMs = latencies[latencies.size() / 2];
    figures.maxLatencyMs = latencies.back();
    figures.latencyBytes = latencies.size();
}

UploadFigures upload(Program& program, const LineCase& line, const ModeCase& mode,
                     std::string_view memory, std::size_t records) {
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
    EchoWatch watch(memory);
    const auto ended = s.waitFor(
        [&watch](const e2e::VtermSession& t) {
            watch.look(t);
            return screenHolds(t, kEndOfTransmission);
        },
        std::chrono::milliseconds(static_cast<long long>(expected * 1500) + 30000),
        kEndOfTransmission);
    if (!ended)
        throw std::runtime_error(ended.message());
    const double cpu1 = cpuSeconds(s.pid());
    const auto wall1 = Clock::now();
    const std::size_t output1 = s.output().size();

    UploadFigures figures;
    if (program.logged()) {
        figures = lineFigures(program.logPath(), line);
        latencyFigures(program.logPath(), line, watch, records * kRecordLength, figures);
    } else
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
    std::string memory;
    std::optional<Program> program;
    try {
        records = bytesFromEnvironment(line.bytesVariable) / kRecordLength;
        memory = collectorMemory(records);
        program.emplace(binary, line, memory, "realtime=1", log);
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
            const UploadFigures f = upload(*program, line, mode, memory, records);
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
                report("echo latency %s, arrival to the screen: median %.2f ms (%.3f of the %.0f "
                       "ms target), max %.2f ms (%.3f of the %.0f ms target; %zu bytes timed)",
                       what.c_str(), f.medianLatencyMs, f.medianLatencyMs / kMedianLatencyTargetMs,
                       kMedianLatencyTargetMs, f.maxLatencyMs, f.maxLatencyMs / kMaxLatencyTargetMs,
                       kMaxLatencyTargetMs, f.latencyBytes);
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
        program->session.press(e2e::Key::Esc);
        const auto exited = program->session.waitForExit();
        if (!exited)
            throw std::runtime_error(exited.message());
    } catch (const std::exception& e) {
        reportFailure("leaving the program after the uploads at " + run, e.what());
    }
}

// From just before the program is started to the last byte of its first screen, the main menu:
// the medians of a few runs.
void measureFirstScreen(const std::string& binary) {
    std::vector<double> times;
    std::vector<std::size_t> sizes;
    try {
        for (int run = 0; run < kFirstScreenRuns; ++run) {
            ScratchDir dir;
            dir.write("VOKITRA.DAT", kLines[0].settingsRecord);
            e2e::VtermSession s;
            const auto started = Clock::now();
            s.start(e2e::StartOptions{.binary = binary,
                                      .env = {{"VOKITRA_COM1", "sim:" + (dir / "none").string()}},
                                      .workingDirectory = dir.path().string()});
            auto lastOutput = started;
            std::size_t size = 0;
            const auto follow = [&](const e2e::VtermSession& t) {
                if (t.output().size() != size) {
                    size = t.output().size();
                    lastOutput = Clock::now();
                }
            };
            const auto menu = s.waitFor(
                [&](const e2e::VtermSession& t) {
                    follow(t);
                    return screenHolds(t, kMenuTitle);
                },
                e2e::kDefaultTimeout, kMenuTitle);
            if (!menu)
                throw std::runtime_error(menu.message());
            while (Clock::now() - lastOutput < kQuietAfterFirstScreen && !s.exited()) {
                s.pump(std::chrono::milliseconds{10});
                follow(s);
            }
            times.push_back(
                std::chrono::duration<double, std::milli>(lastOutput - started).count());
            sizes.push_back(size);
            s.press(e2e::Key::Esc);
            (void)s.waitForExit();
        }
    } catch (const std::exception& e) {
        reportFailure("first screen", e.what());
        return;
    }
    std::sort(times.begin(), times.end());
    std::sort(sizes.begin(), sizes.end());
    const std::size_t bytes = sizes[sizes.size() / 2];
    report("first screen: %zu bytes (%.3f of the %zu target), %.2f ms from exec to its end "
           "(medians of %d runs)",
           bytes, static_cast<double>(bytes) / static_cast<double>(kFirstScreenBytesTarget),
           kFirstScreenBytesTarget, times[times.size() / 2], kFirstScreenRuns);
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
    measureFirstScreen(binary);
    measureWaits(binary, idleSpan);
    measureUploads(binary, kLines[0], CollectorLog::On, idleSpan);
    measureUploads(binary, kLines[0], CollectorLog::Off, std::nullopt);
    // At 300 baud a run without the log would double the longest part of the benchmark.
    measureUploads(binary, kLines[1], CollectorLog::On, std::nullopt);
    return failed ? 1 : 0;
}
