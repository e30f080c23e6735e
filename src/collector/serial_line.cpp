// The serial line's session: the PC's lines and bytes into the model, the model's lines and
// bytes out, and a wait that wakes for each of them.
#include "collector/serial_line.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <termios.h>

#include "collector/line_change_watch.h"
#include "collector/line_edges.h"
#include "platform/clocks.h"
#include "platform/event_wait.h"
#include "platform/platform_error.h"
#include "platform/termination.h"
#include "ports/real_uart.h"

namespace collector {

namespace {

sigset_t currentSignalMask() {
    sigset_t mask;
    sigemptyset(&mask);
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

// Bytes beyond the frame's data bits: a UART drops them on the line; a pseudo-terminal keeps
// only the speed and the stop bits of a frame and would carry them.
std::uint8_t dataMask(const ports::LineSettings& line) {
    return static_cast<std::uint8_t>((1U << line.dataBits) - 1);
}

std::unique_ptr<ports::Uart> makeModel(const SerialLine& line,
                                       const ports::SimulatedCollectorOptions& device) {
    auto model = ports::makeSimulatedCollector(device, {});
    model->configure(line.line);
    return model;
}

class LineSession {
public:
    LineSession(const SerialLine& line, const ports::SimulatedCollectorOptions& device)
        : uart_(line.device), mask_(dataMask(line.line)),
          characterUs_(ports::characterTimeUs(line.line)), model_(makeModel(line, device)),
          watch_(uart_.descriptor()),
          wait_(watch_.fd(), platform::terminationWakeFd(), currentSignalMask()) {
        uart_.configure(line.line);
        giveLines();
    }
    LineSession(const LineSession&) = delete;
    LineSession& operator=(const LineSession&) = delete;

    // A collector switched off drops its lines; the device itself is given back after.
    ~LineSession() {
        try {
            uart_.setModemControl(false, false);
        } catch (const platform::PlatformError&) {
            // The line is gone already.
        }
    }

    void run() {
        while (platform::pendingTerminationSignal() == 0) {
            takeLines();
            while (uart_.byteReady())
                model_->writeByte(uart_.readByte() & mask_);
            giveLines();
            giveBytes();
            sleep();
        }
    }

private:
    // The levels first, then the driver's counts, which may run ahead of them.
    void takeLines() {
        const std::uint8_t status = uart_.modemStatus();
        const auto counts = lineChangeCounts(uart_.descriptor());
        const LineSteps dtr = pcDtr_.look((status & ports::kModemDsr) != 0,
                                          counts ? std::optional(counts->dsr) : std::nullopt);
        const LineSteps rts = pcRts_.look((status & ports::kModemCts) != 0,
                                          counts ? std::optional(counts->cts) : std::nullopt);
        for (int i = 0; i < dtr.count; ++i)
            model_->setModemControl(dtr_ = dtr.levels[static_cast<std::size_t>(i)], rts_);
        for (int i = 0; i < rts.count; ++i)
            model_->setModemControl(dtr_, rts_ = rts.levels[static_cast<std::size_t>(i)]);
    }

    // No byte goes to the line sooner than one character time after the one before it: a UART
    // takes that long to send each, and a pseudo-terminal (QEMU's line, for one) would pass
    // them on at once.
    void giveBytes() {
        while (model_->byteReady()) {
            const std::int64_t now = platform::monotonicNowUs();
            if (now < lineFreeAtUs_)
                return;
            uart_.writeByte(model_->readByte() & mask_);
            lineFreeAtUs_ = now + characterUs_;
        }
    }

    void giveLines() {
        const std::uint8_t status = model_->modemStatus();
        if (given_ && status == *given_)
            return;
        uart_.setModemControl((status & ports::kModemDsr) != 0, (status & ports::kModemCts) != 0);
        given_ = status;
    }

    // Until the PC sends or changes a line, or the model has something due. The driver's wake
    // for line changes may miss one that came just as it was entered, and some drivers never
    // wake: the lines are looked at now and then all the same.
    void sleep() {
        constexpr std::int64_t kLookUs = 10'000;
        constexpr std::int64_t kPollUs = 1'000;
        const std::int64_t now = platform::monotonicNowUs();
        std::int64_t wake = now + (watch_.waking() ? kLookUs : kPollUs);
        const auto wakeBy = [&wake](std::int64_t at) {
            if (at >= 0 && at < wake)
                wake = at;
        };
        wakeBy(model_->waitHint(ports::UartWatch::ReceivedByte, now).wakeAtUs);
        if (model_->byteReady())
            wakeBy(lineFreeAtUs_);
        wakeBy(model_->waitHint(ports::UartWatch::ModemLines, now).wakeAtUs);
        const platform::WaitRequest device = uart_.waitHint(ports::UartWatch::ReceivedByte, now);
        wakeBy(device.wakeAtUs);
        if (wait_.sleepUntil(wake, device.fd).input)
            watch_.clear();
    }

    ports::RealUart uart_;
    std::uint8_t mask_;
    std::int64_t characterUs_;
    std::int64_t lineFreeAtUs_ = 0;
    std::unique_ptr<ports::Uart> model_;
    LineChangeWatch watch_;
    platform::EventWait wait_;
    LineEdges pcDtr_;
    LineEdges pcRts_;
    bool dtr_ = false;
    bool rts_ = false;
    std::optional<std::uint8_t> given_;
};

} // namespace

std::optional<ports::LineSettings> parseLineSettings(std::string_view text) {
    const ports::LineReading reading = ports::readLineText(text);
    if (reading.fault != ports::LineFault::None)
        return std::nullopt;
    // Any frame the port can carry, eight data bits with parity among them, as a UART allows.
    try {
        termios check{};
        ports::applyLineSettings(check, reading.line);
    } catch (const platform::PlatformError&) {
        return std::nullopt;
    }
    return reading.line;
}

void serveSerialLine(const SerialLine& line, ports::SimulatedCollectorOptions device) {
    LineSession session(line, device);
    std::printf("serving on %s\n", line.device.c_str());
    std::fflush(stdout);
    session.run();
}

} // namespace collector
