// The protocol trace's decorator: each call on the line passed through and written with its time
// and the gap since the line before, as the program saw it.
#include "ports/traced_uart.h"

#include <array>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clocks.h"
#include "platform/diagnostics.h"
#include "ports/line_log.h"

namespace ports {

namespace {

constexpr std::array<std::string_view, 32> kControlNames{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

class TracedUart final : public Uart {
public:
    TracedUart(std::unique_ptr<Uart> backend, std::string_view target, MicrosClock clock,
               ProtocolTrace& sink)
        : backend_(std::move(backend)), clock_(std::move(clock)), sink_(sink) {
        if (!clock_)
            clock_ = platform::monotonicNowUs;
        sink_.writeHeader(target);
        trace("taken " + std::string(target));
    }
    TracedUart(const TracedUart&) = delete;
    TracedUart& operator=(const TracedUart&) = delete;
    ~TracedUart() override {
        writePending();
        trace("released");
    }

    // What the program sends is traced before it goes, so that a send that fails shows too.
    void setModemControl(bool dtr, bool rts) override {
        if (!linesWritten_ || dtr != dtr_)
            trace(dtr ? "dtr 1" : "dtr 0");
        if (!linesWritten_ || rts != rts_)
            trace(rts ? "rts 1" : "rts 0");
        linesWritten_ = true;
        dtr_ = dtr;
        rts_ = rts;
        backend_->setModemControl(dtr, rts);
    }

    std::uint8_t modemStatus() override {
        const std::uint8_t status = backend_->modemStatus();
        const std::uint8_t changed = statusRead_ ? status ^ status_ : kModemDsr | kModemCts;
        // A backend without modem lines read nothing: what it reports is its assumption.
        const std::string_view read =
            backend_->readsModemLines() ? std::string_view{} : " (assumed: no modem lines)";
        if ((changed & kModemDsr) != 0)
            trace(std::string((status & kModemDsr) != 0 ? "dsr 1" : "dsr 0") += read);
        if ((changed & kModemCts) != 0)
            trace(std::string((status & kModemCts) != 0 ? "cts 1" : "cts 0") += read);
        statusRead_ = true;
        status_ = status;
        return status;
    }

    bool byteReady() override {
        const bool ready = backend_->byteReady();
        if (ready && sightedUs_ < 0)
            sightedUs_ = clock_();
        return ready;
    }

    // A byte is traced when the program first saw it, which is where the device's own log has
    // it: before the drop of RTS that the program makes before reading it. Its value is known
    // only at the read, so what is traced in between waits for it.
    std::uint8_t readByte() override {
        // A read with no byte held gives the last one again and takes nothing from the line:
        // only a byte taken is traced. The program's reads follow a look that found a byte,
        // all but the reads that empty the receiver, which look here first.
        const bool takes = sightedUs_ >= 0 || byteReady();
        const std::uint8_t byte = backend_->readByte();
        if (takes) {
            const std::int64_t at = sightedUs_;
            sightedUs_ = -1;
            write(at, byteText("received", byte));
            writePending();
        }
        return byte;
    }

    void writeByte(std::uint8_t byte) override {
        trace(byteText("sent", byte));
        backend_->writeByte(byte);
    }

    bool readsModemLines() const noexcept override { return backend_->readsModemLines(); }

    void configure(const LineSettings& settings) override {
        trace("open " + lineSettingsText(settings));
        backend_->configure(settings);
    }

    platform::WaitRequest waitHint(UartWatch watch, std::int64_t nowUs) override {
        return backend_->waitHint(watch, nowUs);
    }

private:
    struct PendingLine {
        std::int64_t atUs;
        std::string event;
    };
    // Lines held for a byte seen and not yet read; a program that holds a byte unread for this
    // many lines gets them in the order they came.
    static constexpr std::size_t kLongestPending = 64;

    void write(std::int64_t atUs, std::string_view event) { sink_.write(atUs, event); }

    void trace(std::string_view event) {
        const std::int64_t now = clock_();
        if (sightedUs_ < 0)
            write(now, event);
        else if (pending_.size() < kLongestPending)
            pending_.push_back({now, std::string(event)});
        else {
            sightedUs_ = -1;
            writePending();
            write(now, event);
        }
    }

    void writePending() {
        for (const PendingLine& line : pending_)
            write(line.atUs, line.event);
        pending_.clear();
    }

    // "sent 05 ENQ", "received 52 'R'": named from the program's side, as its user reads them
    // (the collector's log names the same bytes from the device's side, rx and tx).
    static std::string byteText(std::string_view direction, std::uint8_t byte) {
        const auto hex = hexDigits(byte);
        std::string event(direction);
        event += ' ';
        event.append(hex.data(), hex.size());
        if (const std::string glyph = byteGlyph(byte); !glyph.empty())
            event += " " + glyph;
        return event;
    }

    std::unique_ptr<Uart> backend_;
    MicrosClock clock_;
    ProtocolTrace& sink_;
    bool linesWritten_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    bool statusRead_ = false;
    std::uint8_t status_ = 0;
    // When the program first saw the byte it has not read yet; -1 when none is held.
    std::int64_t sightedUs_ = -1;
    std::vector<PendingLine> pending_;
};

} // namespace

std::optional<ProtocolTrace> ProtocolTrace::open(const std::string& path, std::string_view program,
                                                 std::string& failure) {
    LineLog log(path);
    if (!log.isOpen()) {
        failure = platform::diagnostics::reason(errno);
        return std::nullopt;
    }
    return ProtocolTrace(std::move(log), program);
}

void ProtocolTrace::writeHeader(std::string_view target) {
    log_.writeUntimed("# " + program_ + " protocol trace of " + std::string(target) +
                      "; each line: milliseconds on the monotonic clock, the event, "
                      "+milliseconds since the line before");
}

void ProtocolTrace::write(std::int64_t nowUs, std::string_view event) {
    const std::int64_t gapUs = lastUs_ < 0 || nowUs < lastUs_ ? 0 : nowUs - lastUs_;
    lastUs_ = nowUs;
    std::string text(event);
    text += " +";
    text += millisecondsText(gapUs);
    log_.write(nowUs, text);
}

std::unique_ptr<Uart> traceUart(std::unique_ptr<Uart> backend, std::string_view target,
                                MicrosClock clock, ProtocolTrace& trace) {
    return std::make_unique<TracedUart>(std::move(backend), target, std::move(clock), trace);
}

std::string byteGlyph(std::uint8_t byte) {
    if (byte < kControlNames.size())
        return std::string(kControlNames[byte]);
    if (byte == 0x7F)
        return "DEL";
    if (byte > 0x7F)
        return {};
    return std::string{'\'', static_cast<char>(byte), '\''};
}

} // namespace ports
