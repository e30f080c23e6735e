// The memory clear's exchange: paced command, reply under the RTS handshake, paced answer.
#include "link/clear_memory.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "link/device_endings.h"
#include "platform/diagnostics.h"
#include "platform/termination.h"
#include "ports/uart.h"

namespace devlink {

namespace {

// Asks the device to clear its memory over a channel opened here: a paced command, a reply read
// byte by byte, a paced answer. The result of readReply picks the ending: a failure goes to its
// shared ending function and returns, and only a complete reply is answered. RTS is raised before
// each wait for a reply byte and dropped right after it, while DTR stays on.
constexpr std::string_view kChannelOptions = ",CS10,DS0,CD0,TB1,RB4000";

constexpr std::array<std::uint8_t, 6> kCommand{'C', 'L', 'E', 'A', 'R', 13};
constexpr std::array<std::uint8_t, 3> kClosing{'O', 'K', 13};
constexpr std::uint8_t kCr = 13;

constexpr double kPauseSeconds = 0.2;
constexpr double kSecondsPerDay = 86400.0;
constexpr std::string_view kEsc = "\x1b";

void sendPaced(SerialPort& port, std::span<const std::uint8_t> bytes) {
    // The pause comes before the first byte too, so the six command bytes take more than 1.2
    // seconds.
    for (const std::uint8_t byte : bytes) {
        pauseBeforeByte(port.keys());
        port.writeData(byte);
    }
}

enum class ReplyEnd { Complete, Interrupted, Disconnected, Silent };

ReplyEnd readReply(DeviceLink& link) {
    SerialPort& port = link.port;
    link.clearReply.clear();
    for (;;) {
        port.writeModemControl(SerialPort::kDtrAndRts);
        // Esc is looked at before DSR, so with both present the exchange ends as interrupted.
        if (port.keys().pollKey() == kEsc)
            return ReplyEnd::Interrupted;
        if ((port.readModemStatus() & ports::kModemDsr) == 0)
            return ReplyEnd::Disconnected;
        const auto arrived = port.waitForByteKeepingKeys(silentAtUs(link));
        // RTS drops before the result is judged, so no outcome of the wait leaves it raised.
        port.writeModemControl(SerialPort::kDtrOnly);
        if (arrived == SerialPort::WaitResult::Esc)
            return ReplyEnd::Interrupted;
        if (arrived == SerialPort::WaitResult::Disconnected)
            return ReplyEnd::Disconnected;
        if (arrived == SerialPort::WaitResult::Silent)
            return ReplyEnd::Silent;
        const std::uint8_t byte = port.readData();
        if (byte == kCr)
            return ReplyEnd::Complete;
        // Bytes past the limit are read and dropped, so a long reply still runs to its CR.
        if (link.clearReply.size() < kClearReplyKept)
            link.clearReply.push_back(static_cast<char>(byte));
    }
}

} // namespace

void pauseBeforeByte(platform::KeySource& keys) {
    const double start = keys.secondsSinceMidnight();
    for (;;) {
        const double now = keys.secondsSinceMidnight();
        // The clock restarts at midnight: from 86399.9 to 0.05 gives 0.05 + 86400 - 86399.9, or
        // 0.15 seconds.
        const double elapsed = now < start ? now + kSecondsPerDay - start : now - start;
        if (elapsed > kPauseSeconds)
            return;
        // Checked on each pass that still has to wait, so a termination can leave a command partly
        // sent.
        platform::throwIfTerminationRequested();
        // Rounded up by hand: the maths library's ceil is the program's only use of it.
        const double remaining = (kPauseSeconds - elapsed) * 1e6;
        auto remainingUs = static_cast<std::int64_t>(remaining);
        if (static_cast<double>(remainingUs) < remaining)
            ++remainingUs;
        // One more because the pause must exceed 0.2 seconds, not equal it: 1500.25 us left
        // becomes 1501, then 1502. Waking early does no harm, as the loop measures again.
        ++remainingUs;
        keys.idle({-1, keys.monotonicUs() + remainingUs});
    }
}

void runClearExchange(DeviceLink& link, std::string_view lineSpec, DeviceObserver& observer) {
    constexpr DeviceAction kAction = DeviceAction::MemoryClear;
    SerialPort& port = link.port;
    platform::diagnostics::actionStarted("memory clear");

    port.open(std::string(lineSpec) + std::string(kChannelOptions));
    port.writeModemControl(SerialPort::kDtrOnly);
    observer.clearing();

    // Sent while RTS is off: the pauses alone keep the bytes apart.
    sendPaced(port, kCommand);
    port.writeModemControl(SerialPort::kDtrOnly);
    // The value is discarded and never reaches clearReply.
    port.readData();

    switch (readReply(link)) {
    case ReplyEnd::Interrupted:
        endInterrupted(link, kAction, observer);
        return;
    case ReplyEnd::Disconnected:
        endDisconnected(link, kAction, observer);
        return;
    case ReplyEnd::Silent:
        endSilent(link, kAction, observer);
        return;
    case ReplyEnd::Complete:
        break;
    }

    sendPaced(port, kClosing);
    platform::diagnostics::actionEnded("complete");
    // The observer is told before the channels are closed, and link.ending is set last.
    observer.ended(kAction, DeviceEnding::Complete);
    closeChannels(link);
    link.ending = DeviceEnding::Complete;
}

} // namespace devlink
