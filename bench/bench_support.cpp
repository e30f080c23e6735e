// The benchmarks' shared measuring: the program's session, the collector's log, CPU time.
#include "bench/bench_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ports/line_settings.h"

namespace bench {

// A 7E2 character is 11 bits on the wire: the start bit, 7 data bits, the parity bit and 2 stop
// bits.
double bitsPerCharacter(const LineCase& line) {
    // Which parity it is does not change the bits a character takes.
    return ports::bitsPerCharacter(
        {.baud = line.baud,
         .dataBits = line.dataBits,
         .parity = line.parity ? ports::Parity::Even : ports::Parity::None,
         .stopBits = line.stopBits});
}

// 9600 baud over 11 bits a character gives about 872.7 characters a second for 7E2. Throughput
// figures are fractions of this, and upload derives its timeout from it.
double lineLimit(const LineCase& line) {
    return line.baud / bitsPerCharacter(line);
}

// Nothing here sets it back to false, so one failed figure marks the run even when later ones
// succeed.
bool failed = false;

[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
    std::printf("\n");
    // Standard output is block buffered when it is not a terminal; the flush lets a figure out as
    // soon as it is taken.
    std::fflush(stdout);
}

void reportFailure(std::string_view figure, std::string_view why) {
    failed = true;
    // A string_view need not end in a NUL, so the length goes in as the precision.
    std::printf("%.*s: not measured\n", static_cast<int>(figure.size()), figure.data());
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(figure.size()), figure.data(),
                 static_cast<int>(why.size()), why.data());
}

std::string targetText(std::string_view relation, double target) {
    // A target of 0 means none is set. The empty string can still go to a %s, so callers need no
    // case of their own.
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
    // atoll gives 0 for text that is not a number, so such a value is refused below instead of
    // falling back to the default. 39 is refused too, 40 is one record.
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
    // Zero, negative or non-numeric text gives the fallback here, where bytesFromEnvironment
    // throws.
    return seconds > 0 ? seconds : fallback;
}

std::string programBinary(int argc, char** argv, const char* built) {
    std::string binary = fs::absolute(argc > 1 ? argv[1] : built).string();
    if (::access(binary.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "cannot run %s: build the program first\n", binary.c_str());
        return "";
    }
    return binary;
}

std::string collectorMemory(std::size_t records) {
    std::string memory;
    memory.reserve(records * kRecordLength);
    for (std::size_t i = 0; i < records; ++i) {
        std::string record = "RECORD " + std::to_string(100000 + i) + " ITEM-" +
                             std::to_string(i % 97) + " QTY " + std::to_string(i % 13 + 1);
        // Record 0 is "RECORD 100000 ITEM-0 QTY 1", 26 characters, padded with 13 dots to 39; the
        // LF makes 40. While the number has six digits the text is at most 28 characters, so
        // resize pads and does not cut the record.
        record.resize(kRecordLength - 1, '.');
        memory += record;
        memory += '\n';
    }
    return memory;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows here as well, since writing to a stream that did not open leaves it in
    // its error state.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string memoryForLine(const LineCase& line) {
    // The division drops a partial record: 100 bytes give 2 records, 80 bytes.
    // bytesFromEnvironment refuses less than one record, so the memory is not empty.
    return collectorMemory(bytesFromEnvironment(line.bytesVariable) / kRecordLength);
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Reads to the end of the stream without asking for the size first, as files under /proc
    // report a size of 0.
    return {std::istreambuf_iterator<char>(in), {}};
}

// CPU time of every thread of the process: the scheduler's nanosecond count where the kernel
// keeps it, otherwise user and system clock ticks.
double cpuSeconds(int pid) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    double total = 0;
    bool counted = false;
    std::error_code ec;
    // With ec given, a task directory that cannot be opened makes the loop empty instead of
    // throwing; the stat file is tried next, and readWhole throws if that is gone too.
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long ns = 0;
        if (in >> ns) {
            total += static_cast<double>(ns) / 1e9;
            // A count of zero in all threads is taken as a kernel that keeps none, and the clock
            // ticks are used instead.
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
    // The first field after the parenthesis is number 3, so i is the field's number in stat: 14 is
    // user time and 15 system time, both in clock ticks.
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
        // For "VmHWM:    5120 kB", stod skips the blanks after the colon and stops at the unit,
        // giving 5120 / 1024 = 5.0 MiB.
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0; // the kernel counts in kB
    }
    throw std::runtime_error("no VmHWM in /proc/" + std::to_string(pid) + "/status");
}

// Rows count from 1. The text must lie within one row; text wrapped onto a second row is not
// found.
bool screenHolds(const e2e::VtermSession& s, std::string_view text) {
    for (int r = 1; r <= s.rows(); ++r)
        if (s.rowText(r).find(text) != std::string::npos)
            return true;
    return false;
}

void await(e2e::VtermSession& s, std::string_view text, std::chrono::milliseconds timeout) {
    const auto result = s.waitFor(
        [text](const e2e::VtermSession& t) { return screenHolds(t, text); }, timeout, text);
    if (!result)
        throw std::runtime_error(result.message());
}

// Returns with the main menu on the screen, or throws. The settings and the memory are written
// first, since the collector and the program are started on them.
Program::Program(const std::string& binary, const LineCase& line, std::string_view memory,
                 std::string_view collectorOptions, CollectorLog log, Transport transport,
                 const e2e::LinkedHosts* far)
    : logged_(log == CollectorLog::On) {
    writeFile(dir_ / "VOKITRA.DAT", line.settingsRecord);
    writeFile(dir_ / "collector.mem", memory);
    // Appended piece by piece: GCC 12 misreads "literal" + std::string&& at -O3 (-Wrestrict).
    std::string com1;
    com1 += (dir_ / "collector.mem").string();
    // The first option follows '?', later ones '&', and empty ones are skipped. With the log on
    // and "realtime=1" the result is collector.mem?log=...&log-clock=monotonic&realtime=1, with
    // the log's path in place of the dots.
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
    if (transport == Transport::Network && far != nullptr) {
        // Lives to the end of this block, so the collector starts on the server's host while
        // session.start below runs on the calling thread's own.
        const e2e::LinkedHosts::Inside there(far->serverHost());
        collector_.emplace(com1, e2e::CollectorProcess::defaultBinary(), 0,
                           e2e::LinkedHosts::kServerAddress);
        // Until here com1 was the collector's argument; from here it is the device the program
        // opens.
        com1 = collector_->device();
    } else if (transport == Transport::Network) {
        collector_.emplace(com1);
        com1 = collector_->device();
    } else {
        com1.insert(0, "sim:");
    }
    session.start(e2e::StartOptions{.binary = binary,
                                    .env = {{"VOKITRA_COM1", com1}},
                                    .workingDirectory = dir_.path().string()});
    await(session, kMenuTitle);
}

// Needs the main menu on the screen, which is where the constructor and upload leave the program.
void Program::leave() {
    session.press(e2e::Key::Esc);
    const auto exited = session.waitForExit();
    if (!exited)
        throw std::runtime_error(exited.message());
}

double idleCpu(e2e::VtermSession& s, Seconds span) {
    const double cpu0 = cpuSeconds(s.pid());
    const auto wall0 = Clock::now();
    const auto end = wall0 + std::chrono::duration_cast<Clock::duration>(span);
    while (Clock::now() < end && !s.exited()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // Short slices let the loop notice an exit and the end of the span. The lower bound of 1
        // ms matters when less than a millisecond is left and the cast gives 0.
        s.pump(std::clamp(left, std::chrono::milliseconds{1}, std::chrono::milliseconds{50}));
    }
    if (s.exited())
        throw std::runtime_error("the program ended while it was measured");
    const double cpu1 = cpuSeconds(s.pid());
    // Divides by the wall time that really passed, not by span: 0.05 s of CPU over 5 s is 0.01 of
    // a core.
    return (cpu1 - cpu0) / Seconds(Clock::now() - wall0).count();
}

std::vector<e2e::LogEvent> eventsFromEnq(const std::string& logPath) {
    auto events = e2e::readCollectorLog(logPath);
    const auto enq = std::find_if(events.begin(), events.end(), [](const e2e::LogEvent& e) {
        return e.what == "rx" && e.value == "05";
    });
    if (enq == events.end())
        throw std::runtime_error("no ENQ in the collector's log");
    // The ENQ becomes the first event, so the result is not empty and callers may use front().
    events.erase(events.begin(), enq);
    return events;
}

UploadFigures lineFigures(const std::string& logPath, const LineCase& line) {
    const auto events = eventsFromEnq(logPath);
    const double enqMs = events.front().ms;
    UploadFigures figures;
    double lastTxMs = enqMs;
    for (const e2e::LogEvent& e : events) {
        if (e.what == "tx") {
            ++figures.received;
            lastTxMs = e.ms;
        }
    }
    if (figures.received == 0)
        throw std::runtime_error("the collector sent nothing after the ENQ");
    const double characterMs = 1000.0 / lineLimit(line);
    // One character time is added to the last tx event to reach the end of that byte. 401 bytes
    // sent back to back from the ENQ on at 9600 7E2 take 401 x 1.146 ms, a throughput of 1.0.
    const double seconds = (lastTxMs + characterMs - enqMs) / 1000.0;
    figures.throughput = static_cast<double>(figures.received) / seconds / lineLimit(line);
    return figures;
}

UploadFigures upload(Program& program, const LineCase& line, const ModeCase& mode,
                     std::string_view memory, EchoTiming timing) {
    const std::size_t records = memory.size() / kRecordLength;
    auto& s = program.session;
    // Must come before the menu key: eventsFromEnq takes the first ENQ in the log, which would
    // otherwise be an earlier upload's. Without a log there is nothing to remove, which is no
    // error.
    program.forgetLog();
    s.type(mode.menuKey);
    // The title is drawn just before the ENQ goes out; the program shows it when it first
    // waits for a byte.
    await(s, kUploading);
    const double cpu0 = cpuSeconds(s.pid());
    // A pid of 0 means the collector has no process of its own; both readings are then 0, and so
    // is collectorCpu.
    const double collectorCpu0 =
        program.collectorPid() > 0 ? cpuSeconds(program.collectorPid()) : 0;
    const auto wall0 = Clock::now();
    const std::size_t output0 = s.output().size();
    if (mode.mode == Mode::Interactive)
        s.type(std::string(records, 'A')); // typed ahead, each answers the next record
    // The extra byte is the EOT. 20000 bytes at 9600 7E2 take about 22.9 s, and the wait below
    // allows one and a half times that plus 30 s, some 64 s.
    const double expected = static_cast<double>(records * kRecordLength + 1) / lineLimit(line);
    std::optional<EchoWatch> watch;
    if (timing == EchoTiming::On)
        watch.emplace(memory);
    const auto ended = s.waitFor(
        [&watch](const e2e::VtermSession& t) {
            // Looks before testing for the end, so the screen that ends the wait is timed too.
            if (watch)
                watch->look(t);
            return screenHolds(t, kEndOfTransmission);
        },
        std::chrono::milliseconds(static_cast<long long>(expected * 1500) + 30000),
        kEndOfTransmission);
    if (!ended)
        throw std::runtime_error(ended.message());
    const double cpu1 = cpuSeconds(s.pid());
    const double collectorCpu1 =
        program.collectorPid() > 0 ? cpuSeconds(program.collectorPid()) : 0;
    const auto wall1 = Clock::now();
    const std::size_t output1 = s.output().size();

    UploadFigures figures;
    if (program.logged()) {
        // Replaces the whole struct, so the CPU and terminal figures have to be filled in after
        // it. Without the log, throughput stays 0.
        figures = lineFigures(program.logPath(), line);
        if (watch)
            figures.echo = echoLatency(program.logPath(), line, *watch, records * kRecordLength);
    } else
        figures.received = records * kRecordLength + 1; // the memory and the EOT
    figures.cpu = (cpu1 - cpu0) / Seconds(wall1 - wall0).count();
    figures.collectorCpu = (collectorCpu1 - collectorCpu0) / Seconds(wall1 - wall0).count();
    // Display is on, so every received byte is echoed.
    figures.terminalBytesPerEcho =
        static_cast<double>(output1 - output0) / static_cast<double>(figures.received);
    // Answers the "Hit any key" message; waiting for the menu lets the next upload or leave start
    // from there.
    s.type(" ");
    await(s, kMenuTitle);
    return figures;
}

} // namespace bench
