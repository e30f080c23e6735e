// One client's session with the served model: Telnet negotiation, the serial-port commands
// turned into line changes of the model, and the model's bytes and line changes sent back.
#include "collector/collector_server.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>

#include "collector/collector_fault.h"
#include "platform/event_wait.h"
#include "platform/platform_error.h"
#include "platform/termination.h"
#include "ports/rfc2217.h"

namespace collector {

namespace {

namespace rfc = ports::rfc2217;
namespace tn = ports::rfc2217::telnet;
using rfc::Command;

constexpr std::uint8_t kServerLocal[] = {tn::kBinary, tn::kSuppressGoAhead};
constexpr std::uint8_t kServerRemote[] = {tn::kBinary, tn::kSuppressGoAhead, tn::kComPortOption};
constexpr std::string_view kSignature = "vokitra-collector";

// What the server queues for a client before it stops reading from it: the client's commands
// wait in TCP until the queue has gone out, so a client that sends without reading what comes
// back cannot make the server hold more.
constexpr std::size_t kQueueLimit = 64 * 1024;

// Notifications held back to go with the next byte, at most.
constexpr std::size_t kHeldLimit = 4096;

// A client that has said nothing this long after connecting is let go, so that it does not keep
// the clients waiting behind it out.
constexpr std::int64_t kFirstWordLimitUs = 10'000'000;

// The clock the waits run on.
std::int64_t nowUs() {
    return platform::monotonicNowUs();
}

sigset_t currentSignalMask() {
    sigset_t mask;
    sigemptyset(&mask);
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

class Session {
public:
    Session(const ports::Socket& client, const ports::SimulatedCollectorOptions& device)
        : client_(client), model_(ports::makeSimulatedCollector(device, {})),
          negotiation_(kServerLocal, kServerRemote),
          wait_(client.fd(), platform::terminationWakeFd(), currentSignalMask()) {}

    void run() {
        negotiation_.request(out_);
        flush();
        std::array<std::uint8_t, 4096> buffer{};
        bool heardFrom = false;
        const std::int64_t firstWordByUs = nowUs() + kFirstWordLimitUs;
        while (platform::pendingTerminationSignal() == 0) {
            // A wake for the model alone finds nothing from the client: no read for it.
            const bool clientMaySend = waitForClientOrModel(heardFrom ? -1 : firstWordByUs);
            if (!heardFrom && !clientMaySend && nowUs() >= firstWordByUs) {
                std::fprintf(stderr,
                             "vokitra-collector: a client sent nothing within %lld s of "
                             "connecting; let go\n",
                             static_cast<long long>(kFirstWordLimitUs / 1'000'000));
                return;
            }
            while (clientMaySend && out_.size() < kQueueLimit) {
                std::size_t count = 0;
                const ports::Received r = ports::receiveSome(client_, buffer, count);
                if (r == ports::Received::Closed)
                    return;
                if (r == ports::Received::Nothing)
                    break;
                heardFrom = true;
                events_.clear();
                decoder_.feed(std::span(buffer.data(), count), events_);
                for (const auto& event : events_) {
                    handle(event);
                    passOnModel();
                }
                if (count < buffer.size())
                    break;
            }
            applySettings();
            passOnModel();
            flush();
        }
    }

private:
    // Sleeps until the client sends, or the model has a byte or a line change due, or wakeUs
    // (when not -1) has come; false when only a time came. The model's bytes are due to the
    // microsecond at 9600 baud: the wait aims early by the timer's lateness and waits out the
    // rest.
    bool waitForClientOrModel(std::int64_t wakeUs) {
        const std::int64_t now = nowUs();
        std::int64_t wake = wakeUs;
        for (const auto watch : {ports::UartWatch::ReceivedByte, ports::UartWatch::ModemLines}) {
            const std::int64_t at = model_->waitHint(watch, now).wakeAtUs;
            if (at >= 0 && (wake < 0 || at < wake))
                wake = at;
        }
        if (!held_.empty() && (wake < 0 || heldDueUs_ < wake))
            wake = heldDueUs_;
        const platform::Readiness ready = wait_.sleepUntil(wake, -1);
        return !ready.timedOut || ready.input;
    }

    void handle(const rfc::Event& event) {
        switch (event.kind) {
        case rfc::Event::Kind::Data:
            applySettings();
            for (const std::uint8_t byte : event.payload) {
                model_->writeByte(byte);
                passOnModel();
            }
            break;
        case rfc::Event::Kind::Negotiation:
            negotiation_.receive(event.verb, event.option, out_);
            break;
        case rfc::Event::Kind::Subnegotiation:
            if (event.option == tn::kComPortOption && !event.payload.empty())
                command(event.payload[0], std::span(event.payload).subspan(1));
            break;
        case rfc::Event::Kind::Dropped:
            // Longer than any command: none of ours, and not held.
            break;
        }
    }

    void answer(Command command, std::span<const std::uint8_t> value) {
        rfc::appendComPort(out_, rfc::commandCode(command) + rfc::kServerOffset, value);
    }
    // Answers to the line changes go with the held notifications: the client has no need of
    // them at once, and each would wake it.
    void answerLater(Command command, std::uint8_t value) {
        const std::uint8_t bytes[] = {value};
        hold(rfc::commandCode(command) + rfc::kServerOffset, bytes);
    }
    void hold(std::uint8_t code, std::span<const std::uint8_t> value) {
        if (held_.empty())
            heldDueUs_ = nowUs() + characterUs();
        rfc::appendComPort(held_, code, value);
        // Lines pulsed with no byte going (and a character time of seconds at a low speed) would
        // otherwise hold them without end; past this they join the queue, which is bounded.
        if (held_.size() >= kHeldLimit)
            sendHeld();
    }
    void answer(Command command, std::uint8_t value) {
        const std::uint8_t bytes[] = {value};
        answer(command, bytes);
    }

    void command(std::uint8_t received, std::span<const std::uint8_t> value) {
        const std::uint8_t first = value.empty() ? 0 : value[0];
        switch (static_cast<Command>(received)) {
        case Command::Signature:
            answer(Command::Signature,
                   std::span(reinterpret_cast<const std::uint8_t*>(kSignature.data()),
                             kSignature.size()));
            break;
        case Command::SetBaudrate: {
            const auto baud = rfc::readBigEndian32(value);
            if (baud && *baud > 0 && *baud <= 4'000'000)
                setLine(pending_.baud, static_cast<int>(*baud));
            answer(Command::SetBaudrate,
                   rfc::bigEndian32(static_cast<std::uint32_t>(pending_.baud)));
            break;
        }
        case Command::SetDatasize:
            if (first >= 5 && first <= 8)
                setLine(pending_.dataBits, first);
            answer(Command::SetDatasize, static_cast<std::uint8_t>(pending_.dataBits));
            break;
        case Command::SetParity:
            if (const auto parity = rfc::parityFromValue(first))
                setLine(pending_.parity, *parity);
            answer(Command::SetParity, rfc::parityValue(pending_.parity));
            break;
        case Command::SetStopsize:
            if (first == 1 || first == 2)
                setLine(pending_.stopBits, first);
            answer(Command::SetStopsize, static_cast<std::uint8_t>(pending_.stopBits));
            break;
        case Command::SetControl:
            applySettings();
            control(first);
            break;
        case Command::SetModemstateMask:
            modemMask_ = first;
            answer(Command::SetModemstateMask, first);
            notifyModemState(true);
            break;
        case Command::SetLinestateMask:
            answer(Command::SetLinestateMask, first);
            break;
        case Command::PurgeData:
            applySettings();
            if (first == 1 || first == 3)
                while (model_->byteReady())
                    model_->readByte();
            answer(Command::PurgeData, first);
            break;
        default:
            break;
        }
    }

    void control(std::uint8_t value) {
        namespace c = rfc::control;
        switch (value) {
        case c::kDtrOn:
        case c::kDtrOff:
            dtr_ = value == c::kDtrOn;
            model_->setModemControl(dtr_, rts_);
            answerLater(Command::SetControl, value);
            break;
        case c::kRtsOn:
        case c::kRtsOff:
            rts_ = value == c::kRtsOn;
            model_->setModemControl(dtr_, rts_);
            answerLater(Command::SetControl, value);
            break;
        case 7: // the state of DTR asked
            answerLater(Command::SetControl, dtr_ ? c::kDtrOn : c::kDtrOff);
            break;
        case 10: // the state of RTS asked
            answerLater(Command::SetControl, rts_ ? c::kRtsOn : c::kRtsOff);
            break;
        default: // the line has no flow control, whatever is asked
            answerLater(Command::SetControl, c::kNoFlowControl);
            break;
        }
    }

    template <typename T> void setLine(T& field, T value) {
        field = value;
        settingsChanged_ = true;
    }
    void setLine(int& field, std::uint8_t value) { setLine(field, static_cast<int>(value)); }

    // The four settings arrive one by one; the model's line is programmed once for them.
    void applySettings() {
        if (!settingsChanged_)
            return;
        settingsChanged_ = false;
        model_->configure(pending_);
    }

    // What the model has sent since, then its lines if they changed.
    void passOnModel() {
        notifyModemState(false);
        while (model_->byteReady()) {
            // A change of CTS alone waits for the next byte, which it precedes on the wire.
            sendHeld();
            const std::uint8_t byte[] = {model_->readByte()};
            rfc::appendData(out_, byte);
        }
        if (!held_.empty() && nowUs() >= heldDueUs_)
            sendHeld();
    }

    // Every change is notified, in order. CTS follows RTS, which the program pulses for each
    // byte: those notifications are held until the byte goes, or a character time has passed,
    // so that the client wakes once a byte rather than three times. A change of DSR goes at
    // once, with any held before it.
    void notifyModemState(bool always) {
        const std::uint8_t state = model_->modemStatus() & rfc::kWatchedModemLines;
        const std::uint8_t changed = state ^ notified_;
        if (!always && (changed & modemMask_) == 0)
            return;
        std::uint8_t value = state;
        if (changed & ports::kModemCts)
            value |= rfc::kDeltaCts;
        if (changed & ports::kModemDsr)
            value |= rfc::kDeltaDsr;
        notified_ = state;
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value & (modemMask_ | 0x30))};
        hold(rfc::commandCode(Command::NotifyModemstate) + rfc::kServerOffset, bytes);
        if (always || (changed & ports::kModemDsr) != 0)
            sendHeld();
    }

    void sendHeld() {
        out_.insert(out_.end(), held_.begin(), held_.end());
        held_.clear();
    }

    std::int64_t characterUs() const { return ports::characterTimeUs(pending_) + 200; }

    void flush() {
        if (out_.empty())
            return;
        ports::sendAll(client_, out_, "client");
        out_.clear();
    }

    const ports::Socket& client_;
    std::unique_ptr<ports::Uart> model_;
    rfc::Negotiation negotiation_;
    rfc::Decoder decoder_;
    std::vector<rfc::Event> events_;
    rfc::Bytes out_;
    ports::LineSettings pending_;
    bool settingsChanged_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    std::uint8_t modemMask_ = 0xFF;
    std::uint8_t notified_ = 0;
    rfc::Bytes held_;
    std::int64_t heldDueUs_ = 0;
    platform::EventWait wait_;
};

} // namespace

void serveClient(const ports::Socket& client, const ports::SimulatedCollectorOptions& device) {
    Session session(client, device);
    try {
        session.run();
    } catch (const platform::PlatformError&) {
        // The client went away while it was sent to: the session is over.
    }
}

void serve(const ports::Socket& listener, const ports::SimulatedCollectorOptions& device) {
    while (platform::pendingTerminationSignal() == 0) {
        std::array<pollfd, 2> entries{
            pollfd{.fd = listener.fd(), .events = POLLIN, .revents = 0},
            pollfd{.fd = platform::terminationWakeFd(), .events = POLLIN, .revents = 0}};
        if (::poll(entries.data(), entries.size(), -1) <= 0 || (entries[0].revents & POLLIN) == 0)
            continue;
        const ports::Socket client = ports::acceptTcp(listener);
        if (!client.valid())
            continue;
        try {
            serveClient(client, device);
        } catch (const platform::PlatformError& e) {
            std::fprintf(stderr, "vokitra-collector: %s\n", collectorFault(e).c_str());
        }
    }
}

} // namespace collector
