// The simulated collector: presence, RTS pacing, uploads and the memory clear, at line level.
#include "ports/sim_collector.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/platform_error.h"
#include "ports/line_log.h"

namespace ports {

namespace {

// Models a serial data collector as a Uart, with no hardware behind it. Control bytes the program
// writes pick what goes out next: a record of the memory file, an end byte or the reply to a
// command. Each rise of RTS lets one byte go, so both writeByte and setModemControl end in
// trySend, which takes the byte from nextByte, queues it for readByte and moves the state on with
// advanceAfter. DTR governs only the simulated DSR answer. The target text is parsed into options
// first, and a bad option, memory file or log is reported as an absent device.
constexpr std::uint8_t kEot = 4;
constexpr std::uint8_t kEnq = 5;
constexpr std::uint8_t kAck = 6;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kNak = 21;
constexpr std::uint8_t kCan = 24;

// The frame the channel has until the program first configures it.
constexpr LineSettings kPowerOnLine{
    .baud = 9600, .dataBits = 7, .parity = Parity::Even, .stopBits = 2};

// Being noreturn lets parseSwitch end without a return value, and lets the table searches below
// use the found entry straight after their check. The fixed prefix comes first so that a caller
// can cut it off.
[[noreturn]] void absent(const std::string& detail) {
    throw platform::PlatformError(platform::code::kDeviceUnavailable,
                                  std::string(kSimulatedCollectorFault) + detail);
}

struct TerminatorName {
    std::string_view name;
    std::uint8_t byte;
};

constexpr std::array kTerminators{
    TerminatorName{.name = "LF", .byte = 10},
    TerminatorName{.name = "CR", .byte = 13},
    TerminatorName{.name = "TAB", .byte = 9},
    TerminatorName{.name = "ETX", .byte = 3},
};

// The four-iterator form of std::equal also compares lengths, so "on" does not match "only". Only
// the letters A to Z are folded, whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The whole value must be digits: from_chars stops at the first other character, so "12x" leaves
// end short of the value's end and is refused, as are an empty value, "-1" and anything above max.
// "0" is a valid count.
std::int64_t parseCount(std::string_view key, std::string_view value,
                        std::int64_t max = std::numeric_limits<std::int64_t>::max()) {
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || n < 0 ||
        n > max)
        absent(std::string(key) + "=" + std::string(value) + " is not a count");
    return n;
}

bool parseSwitch(std::string_view key, std::string_view value, std::string_view on,
                 std::string_view off) {
    if (equalsIgnoringCase(value, on))
        return true;
    if (equalsIgnoringCase(value, off))
        return false;
    absent(std::string(key) + "=" + std::string(value) + " is neither " + std::string(on) +
           " nor " + std::string(off));
}

// One row for each option of a target. The function gets the key as well, so that its error text
// can name it; being a plain function pointer, it can be given only lambdas that capture nothing.
struct OptionKey {
    std::string_view name;
    void (*apply)(SimulatedCollectorOptions&, std::string_view key, std::string_view value);
};

constexpr std::array kOptionKeys{
    OptionKey{.name = "dsr",
              .apply = [](SimulatedCollectorOptions& o, std::string_view k,
                          std::string_view v) { o.dsrAnswers = parseSwitch(k, v, "on", "off"); }},
    OptionKey{.name = "dsr-delay",
              .apply =
                  [](SimulatedCollectorOptions& o, std::string_view k, std::string_view v) {
                      // The cap is the largest count of milliseconds that still fits once
                      // multiplied, so the change to microseconds cannot overflow: 250 becomes
                      // 250000, while a count above the cap is refused as no count.
                      o.dsrDelayUs =
                          parseCount(k, v, std::numeric_limits<std::int64_t>::max() / 1000) * 1000;
                  }},
    OptionKey{.name = "term",
              .apply =
                  [](SimulatedCollectorOptions& o, std::string_view k, std::string_view v) {
                      const auto* t = std::find_if(
                          kTerminators.begin(), kTerminators.end(),
                          [&](const TerminatorName& n) { return equalsIgnoringCase(n.name, v); });
                      if (t == kTerminators.end())
                          absent(std::string(k) + "=" + std::string(v) +
                                 " is none of LF, CR, TAB, ETX");
                      o.terminator = t->byte;
                  }},
    OptionKey{.name = "reply",
              .apply = [](SimulatedCollectorOptions& o, std::string_view,
                          std::string_view v) { o.reply = std::string(v); }},
    OptionKey{.name = "drop-dsr-after",
              .apply = [](SimulatedCollectorOptions& o, std::string_view k,
                          std::string_view v) { o.dropDsrAfter = parseCount(k, v); }},
    OptionKey{.name = "stall-after",
              .apply = [](SimulatedCollectorOptions& o, std::string_view k,
                          std::string_view v) { o.stallAfter = parseCount(k, v); }},
    OptionKey{.name = "realtime",
              .apply = [](SimulatedCollectorOptions& o, std::string_view k,
                          std::string_view v) { o.realtime = parseSwitch(k, v, "1", "0"); }},
    OptionKey{.name = "log-clock",
              .apply =
                  [](SimulatedCollectorOptions& o, std::string_view k, std::string_view v) {
                      o.logMonotonic = parseSwitch(k, v, "monotonic", "model");
                  }},
    OptionKey{.name = "log",
              .apply =
                  [](SimulatedCollectorOptions& o, std::string_view k, std::string_view v) {
                      // An empty path in the options means that no log is wanted, so "log=" has to
                      // be refused here or it would silently turn logging off.
                      if (v.empty())
                          absent(std::string(k) + "= names no file");
                      o.logPath = std::string(v);
                  }},
};

// Owns one descriptor, with -1 for none. Moving from it leaves -1 behind, so two objects never
// close the same descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // The swap hands the old descriptor to the other object, whose destructor closes it; here
        // that is the temporary made from open.
        std::swap(fd_, other.fd_);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_ = -1;
};

// The device's memory, read from its file as the bytes are sent: a window of one read at a time,
// read again from the start of a record that is sent again, so that a memory of any size takes a
// few kilobytes.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& path) : path_(path) {
        // Never a wait in the open: a FIFO named as the memory would hold it until a writer came.
        fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd_.get() < 0)
            absent("memory file " + path + ": " + std::strerror(errno));
        // With O_NONBLOCK a FIFO opens at once, and a folder can be opened for reading too, so the
        // kind of file is checked after the open and on the descriptor itself. When this throws,
        // the already built fd_ member closes the descriptor.
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
            absent("memory file " + path + " is not a regular file");
    }

    // The byte at position, or nothing past the end. A read that fails mid-upload is a device
    // that failed.
    std::optional<std::uint8_t> at(std::size_t position) {
        if (erased_)
            return std::nullopt;
        // The window covers windowAt_ up to, but not including, windowAt_ + windowLength_. After 0
        // to 4095 have been sent, position 4096 starts a new read there; if a record that began at
        // 4000 is then asked for again, 4000 lies before the window and the file is read again
        // from 4000.
        if (position < windowAt_ || position >= windowAt_ + windowLength_) {
            windowAt_ = position;
            // Cleared before the read, so that a read that throws leaves an empty window and not
            // old bytes under a new position.
            windowLength_ = 0;
            for (;;) {
                const ssize_t n = ::pread(fd_.get(), window_.data(), window_.size(),
                                          static_cast<off_t>(position));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw platform::PlatformError(platform::code::kDeviceIoError,
                                                  "simulated collector: memory file " + path_ +
                                                      ": " + std::strerror(errno));
                windowLength_ = static_cast<std::size_t>(n);
                break;
            }
            // The end of the file is not remembered: the window stays empty and the next call
            // reads again, so the file's length at that moment is what counts.
            if (windowLength_ == 0)
                return std::nullopt;
        }
        return window_[position - windowAt_];
    }

    // Empties the file; the memory reads as empty from now on even where the file could not be
    // emptied, as a device's memory would. The reason it could not, when it could not.
    std::optional<std::string> erase() {
        // Set before the truncation so that at() stops serving bytes whatever the outcome,
        // including those still in the window.
        erased_ = true;
        // Goes by path because the descriptor was opened for reading only, and ftruncate needs one
        // open for writing.
        if (::truncate(path_.c_str(), 0) == 0)
            return std::nullopt;
        return std::string(std::strerror(errno));
    }

private:
    std::string path_;
    UniqueFd fd_;
    std::array<std::uint8_t, 4096> window_{};
    std::size_t windowAt_ = 0;
    std::size_t windowLength_ = 0;
    bool erased_ = false;
};

// The UART's receive side: bytes on their way or waiting to be read, in order, each with the
// time it is complete. A ring, so that a long upload allocates nothing per byte.
class ReceiveQueue {
public:
    bool empty() const noexcept { return count_ == 0; }
    // Like pop, it needs a queue that is not empty; callers test empty() first.
    std::int64_t frontReadyAtUs() const { return slots_[head_].readyAtUs; }

    void push(std::uint8_t byte, std::int64_t readyAtUs) {
        // A new queue has no slots, so this test also makes the first push allocate before the
        // remainder below would divide by zero.
        if (count_ == slots_.size())
            grow();
        // With 16 slots, head_ 14 and count_ 3, the new byte goes to slot (14 + 3) % 16 = 1,
        // behind those in 14, 15 and 0.
        slots_[(head_ + count_) % slots_.size()] = Entry{.readyAtUs = readyAtUs, .byte = byte};
        ++count_;
    }

    std::uint8_t pop() {
        const std::uint8_t byte = slots_[head_].byte;
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return byte;
    }

private:
    struct Entry {
        std::int64_t readyAtUs = 0;
        std::uint8_t byte = 0;
    };

    void grow() {
        // Starts at 16 slots and doubles from there. The entries are copied in reading order to
        // the front of the new ring, which is why head_ can go back to 0; copying slot by slot
        // would break the order of a ring that had wrapped.
        std::vector<Entry> larger(std::max<std::size_t>(16, slots_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i)
            larger[i] = slots_[(head_ + i) % slots_.size()];
        slots_ = std::move(larger);
        head_ = 0;
    }

    std::vector<Entry> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// The device moves only inside calls to this class: no thread runs, and delays are found by
// comparing stored times with the clock. Received bytes are queued at once with the time they
// become readable.
class SimulatedCollector final : public Uart {
public:
    SimulatedCollector(SimulatedCollectorOptions options, MicrosClock clock)
        : options_(std::move(options)), clock_(std::move(clock)), memory_(options_.memoryPath) {
        if (!options_.logPath.empty()) {
            log_ = LineLog(options_.logPath);
            if (!log_.isOpen())
                absent("log " + options_.logPath + ": " + std::strerror(errno));
        }
        // An empty clock is replaced by the steady clock in microseconds. This has to come before
        // the first reading, since calling an empty std::function throws.
        if (!clock_)
            clock_ = [] {
                return std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            };
        // Taken before any event is logged, because the log's model times are counted from it.
        startUs_ = clock_();
        // With drop-dsr-after=0 the limit is reached before a byte is sent, so trySend would never
        // get to log the drop.
        if (reachedCount(options_.dropDsrAfter))
            logEvent(startUs_, "dsr 0");
    }

    // Takes the state of both lines, not a change, and finds the edges by comparing with the last
    // call. The first call logs both lines even when they are low, as nothing was known of them
    // before.
    void setModemControl(bool dtr, bool rts) override {
        const std::int64_t now = clock_();
        if (!linesKnown_ || dtr != dtr_)
            logEvent(now, dtr ? "dtr 1" : "dtr 0");
        if (!linesKnown_ || rts != rts_)
            logEvent(now, rts ? "rts 1" : "rts 0");
        const bool dtrRose = dtr && !dtr_;
        const bool rtsRose = rts && !rts_;
        linesKnown_ = true;
        dtr_ = dtr;
        rts_ = rts;
        if (dtrRose)
            dtrOnAtUs_ = now;
        // A rise that finds nothing to send still lets one byte go while RTS stays on, as a
        // device that samples its clear-to-send line before each byte would.
        sendAllowed_ = rts && (rtsRose || sendAllowed_);
        // sendAllowed_ is settled by now: a rise grants one byte, dropping RTS takes back an
        // unused grant, and repeating rts=true grants nothing more. To get two bytes the program
        // must raise RTS, lower it and raise it again.
        trySend(now);
    }

    // CTS simply follows the program's own RTS, while DSR is worked out from the clock at each
    // call, so it comes on without any event once the delay has passed.
    std::uint8_t modemStatus() override {
        std::uint8_t status = rts_ ? kModemCts : 0;
        if (dsrOn(clock_()))
            status |= kModemDsr;
        return status;
    }

    bool byteReady() override {
        if (received_.empty())
            return false;
        // Without realtime a queued byte is readable at once. With it, a byte still on its way
        // does not count, and as the queue is in time order the front one decides.
        return !options_.realtime || received_.frontReadyAtUs() <= clock_();
    }

    // With nothing ready, the last byte read is returned again, or 0 before the first, and the
    // queue stays as it is.
    std::uint8_t readByte() override {
        if (byteReady())
            lastRead_ = received_.pop();
        return lastRead_;
    }

    // Control bytes drive the upload and all others collect into a command line that CR ends. ACK,
    // NAK and CAN count only while a record awaits its answer, so a stray ACK cannot skip data.
    void writeByte(std::uint8_t byte) override {
        const std::int64_t now = clock_();
        logByte(now, "rx", byte);
        switch (byte) {
        case kEnq:
            // ENQ starts the upload from the first byte whatever was going on before; an empty
            // memory is answered with the end byte alone.
            recordStart_ = position_ = 0;
            outgoing_ = memory_.at(0) ? Outgoing::Record : Outgoing::Eot;
            break;
        case kAck:
            if (outgoing_ == Outgoing::AwaitingAnswer) {
                // Accepting a record makes the next one the place to which a later NAK returns.
                // When no byte follows, the end byte is due instead.
                recordStart_ = position_;
                outgoing_ = memory_.at(position_) ? Outgoing::Record : Outgoing::Eot;
            }
            break;
        case kNak:
            if (outgoing_ == Outgoing::AwaitingAnswer) {
                // Sends the same record again from its first byte; recordStart_ moves only on ACK,
                // so this can be repeated any number of times.
                position_ = recordStart_;
                outgoing_ = Outgoing::Record;
            }
            break;
        case kCan:
            if (outgoing_ == Outgoing::AwaitingAnswer)
                outgoing_ = Outgoing::Nothing;
            break;
        case kCr:
            commandLineEnded(now);
            break;
        default:
            if (commandLength_ < command_.size())
                command_[commandLength_] = static_cast<char>(byte);
            // Counts on past the buffer's size, so that commandLineEnded can be given a line that
            // was too long without the buffer being overrun.
            ++commandLength_;
            break;
        }
        // RTS may have risen before there was anything to send; the grant kept since then is used
        // here, so the answer need not wait for another rise.
        trySend(now);
    }

    void configure(const LineSettings& settings) override {
        if (settings.baud <= 0 || settings.dataBits < 5 || settings.dataBits > 8 ||
            (settings.stopBits != 1 && settings.stopBits != 2))
            throw platform::PlatformError(platform::code::kBadFileName,
                                          "line settings the port cannot carry");
        // Reached only with settings that passed the check, so a refused call leaves the old
        // timing. Bytes already queued keep the times they were given.
        characterUs_ = characterTimeUs(settings);
        logEvent(clock_(), "open " + lineSettingsText(settings));
    }

    // Tells a waiting caller when the watched thing can next change through the passing of time
    // alone. The model has no descriptor to watch, hence -1; for received bytes a wake time of -1
    // stands for an empty queue, which only another call into the model can fill.
    platform::WaitRequest waitHint(UartWatch watch, std::int64_t nowUs) override {
        if (watch == UartWatch::ReceivedByte)
            return platform::WaitRequest{
                .fd = -1, .wakeAtUs = received_.empty() ? -1 : received_.frontReadyAtUs()};
        if (dsrPending(nowUs))
            return platform::WaitRequest{.fd = -1, .wakeAtUs = dsrDueAtUs()};
        return platform::WaitRequest{};
    }

private:
    // An upload goes from Record to AwaitingAnswer at each terminator, back to Record on ACK or
    // NAK, and through Eot to Nothing at the end. Reply goes to Nothing after its CR.
    enum class Outgoing { Nothing, Record, AwaitingAnswer, Eot, Reply };

    // A limit that was not given is never reached; a limit of 0 is reached from the start.
    bool reachedCount(const std::optional<std::int64_t>& limit) const {
        return limit && sent_ >= *limit;
    }

    bool dsrOn(std::int64_t now) const {
        return dtr_ && options_.dsrAnswers && !reachedCount(options_.dropDsrAfter) &&
               !dsrPending(now);
    }

    // True only while the delay is all that keeps DSR off. With DTR low, DSR switched off or the
    // cable dropped, no moment is coming that would be worth waking for.
    bool dsrPending(std::int64_t now) const {
        return dtr_ && options_.dsrAnswers && !reachedCount(options_.dropDsrAfter) &&
               now < dsrDueAtUs();
    }

    // When DSR answers the rise of DTR: a delay too long for the clock is one that never ends,
    // not one that wraps round to the past.
    std::int64_t dsrDueAtUs() const {
        constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
        // Compares with what is left below the maximum instead of adding first, as the sum itself
        // could overflow.
        return options_.dsrDelayUs > kNever - dtrOnAtUs_ ? kNever
                                                         : dtrOnAtUs_ + options_.dsrDelayUs;
    }

    // Gives the byte that is due without using it up; advanceAfter does that once the byte is
    // queued.
    std::optional<std::uint8_t> nextByte() {
        switch (outgoing_) {
        case Outgoing::Record:
            // A file cut short under the model ends the upload where it now ends.
            if (const auto byte = memory_.at(position_))
                return byte;
            // The state has to change along with the byte, or advanceAfter would take this end
            // byte for one of the memory's and step position_ past it.
            outgoing_ = Outgoing::Eot;
            return kEot;
        case Outgoing::Eot:
            return kEot;
        case Outgoing::Reply:
            // The reply's position may equal its length, and that last step stands for the CR. An
            // empty reply is therefore a lone CR.
            return replyPosition_ < options_.reply.size()
                       ? static_cast<std::uint8_t>(options_.reply[replyPosition_])
                       : kCr;
        case Outgoing::Nothing:
        case Outgoing::AwaitingAnswer:
            break;
        }
        return std::nullopt;
    }

    // Must run once for each byte sent, with outgoing_ as nextByte left it. For a memory of "A",
    // LF, "B" and the terminator LF, the state waits for an answer after LF; after the ACK "B"
    // goes out, position 3 holds nothing, and the end byte follows without another answer.
    void advanceAfter(std::uint8_t sent) {
        switch (outgoing_) {
        case Outgoing::Record:
            ++position_;
            // Bytes after the last terminator form a record no answer is waited for.
            if (sent == options_.terminator)
                outgoing_ = Outgoing::AwaitingAnswer;
            else if (!memory_.at(position_))
                outgoing_ = Outgoing::Eot;
            break;
        case Outgoing::Eot:
            outgoing_ = Outgoing::Nothing;
            break;
        case Outgoing::Reply:
            // For the seven letters of "CLEARED" the positions 0 to 6 send letters and 7 sends the
            // CR; the step to 8 exceeds 7 and ends the reply.
            if (++replyPosition_ > options_.reply.size())
                outgoing_ = Outgoing::Nothing;
            break;
        case Outgoing::Nothing:
        case Outgoing::AwaitingAnswer:
            break;
        }
    }

    void trySend(std::int64_t now) {
        // A pulled cable carries nothing more, whatever the device would still say.
        if (!sendAllowed_ || reachedCount(options_.stallAfter) ||
            reachedCount(options_.dropDsrAfter))
            return;
        const auto byte = nextByte();
        if (!byte)
            return;
        // The grant is spent only when a byte really goes; the returns above leave it standing.
        sendAllowed_ = false;
        std::int64_t readyAt = now;
        if (options_.realtime) {
            // The line carries one character at a time.
            readyAt = std::max(now, lineFreeAtUs_) + characterUs_;
            lineFreeAtUs_ = readyAt;
        }
        received_.push(*byte, readyAt);
        ++sent_;
        logByte(now, "tx", *byte);
        advanceAfter(*byte);
        // Logged once, since after this byte the check at the top lets no other through.
        if (reachedCount(options_.dropDsrAfter))
            logEvent(now, "dsr 0");
    }

    // Erasing takes two lines in a row, CLEAR and then OK. Any other line between them, even an
    // empty one, withdraws the request.
    void commandLineEnded(std::int64_t now) {
        // The length is cut to the buffer's size: a line of 12 characters is seen as its first 8,
        // which can equal neither of the short commands.
        const std::string_view line(command_.data(), std::min(commandLength_, command_.size()));
        commandLength_ = 0;
        if (line == "CLEAR") {
            outgoing_ = Outgoing::Reply;
            replyPosition_ = 0;
            clearRequested_ = true;
            return;
        }
        if (line == "OK" && clearRequested_)
            erase(now);
        clearRequested_ = false;
    }

    void erase(std::int64_t now) {
        // Any upload or reply under way is dropped, as its positions belong to a memory that now
        // reads as empty.
        recordStart_ = position_ = 0;
        outgoing_ = Outgoing::Nothing;
        if (const auto failure = memory_.erase())
            logEvent(now, "erase failed: " + *failure);
        else
            logEvent(now, "erased");
    }

    void logByte(std::int64_t now, std::string_view direction, std::uint8_t byte) {
        const auto text = byteEvent(direction, byte);
        logEvent(now, std::string_view(text.data(), text.size()));
    }

    void logEvent(std::int64_t now, std::string_view event) {
        log_.write(options_.logMonotonic ? now : now - startUs_, event);
    }

    // Members are built in the order declared here, and memory_ is opened with the path in
    // options_, so options_ has to stay ahead of it.
    SimulatedCollectorOptions options_;
    MicrosClock clock_;
    MemoryFile memory_;
    LineLog log_;
    std::int64_t startUs_ = 0;

    bool linesKnown_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    std::int64_t dtrOnAtUs_ = 0;
    bool sendAllowed_ = false;
    // Counts every byte sent, end bytes and replies included, and is never set back, so both
    // limits hold over the model's whole life and not for each upload.
    std::int64_t sent_ = 0;

    std::int64_t characterUs_ = characterTimeUs(kPowerOnLine);
    std::int64_t lineFreeAtUs_ = 0;
    ReceiveQueue received_;
    std::uint8_t lastRead_ = 0;

    Outgoing outgoing_ = Outgoing::Nothing;
    std::size_t recordStart_ = 0;
    // The next memory byte to send, never below recordStart_. It stands just past the terminator
    // while an answer is awaited.
    std::size_t position_ = 0;
    std::size_t replyPosition_ = 0;

    // Long enough for the longest command; a longer line is remembered only as too long.
    std::array<char, 8> command_{};
    std::size_t commandLength_ = 0;
    bool clearRequested_ = false;
};

} // namespace

SimulatedCollectorOptions parseSimulatedCollectorTarget(std::string_view target) {
    SimulatedCollectorOptions options;
    // For "mem.bin?dsr=off&reply=A=B" the path is "mem.bin". A path cannot hold a question mark
    // itself, since the first one ends it.
    const auto query = target.find('?');
    options.memoryPath = std::string(target.substr(0, query));
    if (options.memoryPath.empty())
        absent("no memory file named");
    if (query == std::string_view::npos)
        return options;
    std::string_view rest = target.substr(query + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        // A single "&" at the end leaves rest empty and is accepted, but two in a row make an
        // empty item, which is refused for having no value.
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos)
            absent("option '" + std::string(item) + "' has no value");
        // Split at the first "=", so a value may hold more of them: "reply=A=B" gives "A=B". Keys
        // must match in case, and of a key given twice the last one stands.
        const std::string_view key = item.substr(0, eq);
        const auto* option = std::find_if(kOptionKeys.begin(), kOptionKeys.end(),
                                          [&](const OptionKey& k) { return k.name == key; });
        if (option == kOptionKeys.end())
            absent("unknown option '" + std::string(key) + "'");
        option->apply(options, key, item.substr(eq + 1));
    }
    return options;
}

std::unique_ptr<Uart> makeSimulatedCollector(const SimulatedCollectorOptions& options,
                                             MicrosClock clock) {
    return std::make_unique<SimulatedCollector>(options, std::move(clock));
}

std::unique_ptr<Uart> openSimulatedCollector(std::string_view target, MicrosClock clock) {
    return makeSimulatedCollector(parseSimulatedCollectorTarget(target), std::move(clock));
}

} // namespace ports
