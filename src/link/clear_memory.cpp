// The memory clear: warning, paced command, reply under the RTS handshake, paced answer.
#include "link/clear_memory.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/device_endings.h"
#include "link/device_messages.h"
#include "link/establish_communication.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/diagnostics.h"
#include "platform/termination.h"
#include "screen/alert_tone.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace devlink {

namespace {

constexpr std::string_view kWarning = " Warning!!!  Vokitra's memory will be completely erased.  "
                                      "Hit <Y> to continue or <N> to terminate memory clear.";
constexpr std::string_view kClearingTitle = "Clearing Vokitra's Memory";
constexpr std::string_view kCleared = "Memory Cleared.  Hit any key to continue.";
// The leading comma joins these options to the line specification in clearDeviceMemory.
constexpr std::string_view kChannelOptions = ",CS10,DS0,CD0,TB1,RB4000";

constexpr std::array<std::uint8_t, 6> kCommand{'C', 'L', 'E', 'A', 'R', 13};
constexpr std::array<std::uint8_t, 3> kClosing{'O', 'K', 13};
constexpr std::uint8_t kCr = 13;

constexpr double kPauseSeconds = 0.2;
constexpr double kSecondsPerDay = 86400.0;
const std::string kEsc = "\x1b";

enum class Confirmation { Yes, No };

// Y, N and Esc, with Y and N in either case, are the only keys that end the wait; Esc counts as
// no.
Confirmation confirm() {
    screen::MessageBox(kMessageWidth, kWarning);
    // Only a key pressed while the warning shows may erase the memory. The keys go before the
    // tone presents the box: a key pressed once it is drawn is a real answer and must not be lost.
    screen::Console::discardTypedKeys();
    screen::AlertTone();
    Confirmation answer{};
    for (;;) {
        const std::string key = screen::Console::nextKey();
        if (key == kEsc) {
            answer = Confirmation::No;
            break;
        }
        // Anything but a single character is passed over, which also keeps key[0] valid below.
        if (key.size() != 1)
            continue;
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        if (up == 'Y' || up == 'N') {
            answer = up == 'Y' ? Confirmation::Yes : Confirmation::No;
            break;
        }
    }
    screen::MessageBox(kMessageWidth, "");
    return answer;
}

void sendPaced(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        pauseBeforeByte();
        SerialPort::writeData(byte);
    }
}

enum class ReplyEnd { Complete, Interrupted, Disconnected, Silent };

// Takes one byte a turn, with RTS raised for the wait and dropped once it ends, until the CR,
// which is not stored. A CR alone is therefore a complete, empty reply.
ReplyEnd readReply() {
    clearReply.clear();
    for (;;) {
        SerialPort::writeModemControl(SerialPort::kDtrAndRts);
        if (screen::Console::pollKey() == kEsc)
            return ReplyEnd::Interrupted;
        if ((SerialPort::readModemStatus() & ports::kModemDsr) == 0)
            return ReplyEnd::Disconnected;
        // The silence limit is worked out afresh for each byte, so it bounds the gap between bytes
        // and not the length of the whole reply.
        const auto arrived = SerialPort::waitForByteKeepingKeys(silentAtUs());
        // RTS drops before the outcome is examined, so it is off while the byte is read and
        // stored.
        SerialPort::writeModemControl(SerialPort::kDtrOnly);
        if (arrived == SerialPort::WaitResult::Esc)
            return ReplyEnd::Interrupted;
        if (arrived == SerialPort::WaitResult::Disconnected)
            return ReplyEnd::Disconnected;
        if (arrived == SerialPort::WaitResult::Silent)
            return ReplyEnd::Silent;
        const std::uint8_t byte = SerialPort::readData();
        if (byte == kCr)
            return ReplyEnd::Complete;
        // Bytes past the limit are still read, only not kept, so the loop goes on to the CR
        // however long the reply is.
        if (clearReply.size() < kClearReplyKept)
            clearReply.push_back(static_cast<char>(byte));
    }
}

} // namespace

std::string clearReply;

void pauseBeforeByte() {
    const double start = screen::Console::secondsSinceMidnight();
    for (;;) {
        const double now = screen::Console::secondsSinceMidnight();
        // The wall clock falls back to 0 at midnight. From 86399.9 to 0.05 the elapsed time is
        // 0.05 + 86400 - 86399.9, or 0.15 seconds, so the pause goes on.
        const double elapsed = now < start ? now + kSecondsPerDay - start : now - start;
        if (elapsed > kPauseSeconds)
            return;
        platform::throwIfTerminationRequested();
        // Rounded up by hand: the maths library's ceil is the program's only use of it.
        const double remaining = (kPauseSeconds - elapsed) * 1e6;
        auto remainingUs = static_cast<std::int64_t>(remaining);
        if (static_cast<double>(remainingUs) < remaining)
            ++remainingUs;
        // One microsecond more, because the test above wants strictly more than 0.2 seconds: a
        // remainder of exactly 0 would otherwise ask for no sleep at all. A remainder of 50000.3
        // becomes 50002.
        ++remainingUs;
        // The sleep runs on the monotonic clock but the pause is judged by the wall clock, so the
        // loop measures again after waking instead of trusting the sleep.
        screen::Console::idle({-1, screen::Console::monotonicUs() + remainingUs});
    }
}

void clearDeviceMemory() {
    using namespace screen;
    // Comes before the warning: with no device it throws DetectionTimeout and the user is never
    // asked. It also sets deviceEnding back to Running.
    establishCommunication();
    if (confirm() == Confirmation::No) {
        deviceEnding = DeviceEnding::Declined;
        return;
    }
    platform::diagnostics::actionStarted("memory clear");

    SerialPort::open(params::commParameters.lineSpec + std::string(kChannelOptions));
    SerialPort::writeModemControl(SerialPort::kDtrOnly);
    Console::setColours(15, 0);
    Console::moveCursor(1, 1);
    Console::writeLine(std::string(79, ' '));
    Console::moveCursor(1, 27, false);
    Console::writeLine(kClearingTitle);

    // Sent while RTS is off: the pauses alone keep the bytes apart.
    sendPaced(kCommand);
    SerialPort::writeModemControl(SerialPort::kDtrOnly);
    // The value is dropped, so a byte already waiting here does not become the start of
    // clearReply.
    SerialPort::readData();

    // The three early endings set deviceEnding and close the channels themselves, so these cases
    // only return.
    switch (readReply()) {
    case ReplyEnd::Interrupted:
        endInterrupted();
        return;
    case ReplyEnd::Disconnected:
        endDisconnected();
        return;
    case ReplyEnd::Silent:
        endSilent();
        return;
    case ReplyEnd::Complete:
        break;
    }

    sendPaced(kClosing);
    Console::writeLine("");
    Console::writeLine("");
    platform::diagnostics::actionEnded("complete");
    Console::writeLine(kCleared);
    Console::waitKey();
    closeChannels();
    // Set last, so an exception from the closing leaves the action not marked Complete.
    deviceEnding = DeviceEnding::Complete;
}

} // namespace devlink
