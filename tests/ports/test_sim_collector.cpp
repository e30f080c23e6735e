// Tests of the simulated collector through the Uart seam, on a virtual clock, with its memory
// file and log in a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_error.h"
#include "ports/uart.h"
#include "support/scratch.h"

namespace ports {

using namespace platform;
namespace {

namespace fs = std::filesystem;

// The answers are char because upload picks them out of a string_view and tests build strings from
// them; kEot and kEnq are bytes, compared with or passed as port data.
constexpr std::uint8_t kEot = 4;
constexpr std::uint8_t kEnq = 5;
constexpr char kAck = 6;
constexpr char kNak = 21;
constexpr char kCan = 24;

// A file that cannot be opened reads as an empty string, so an absent file and an empty one look
// the same to the caller.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the device opens it.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Counts only lines closed by a newline: "a\nb" gives just "a", while an empty line is kept as an
// empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

using ScratchDir = testing_support::TempDir;

// A collector with the given memory and options, always logging, on a clock the test moves.
struct Rig {
    // The memory file has to exist before the open, which refuses an absent one. The clock
    // captures this, so a Rig must stay where it was built.
    explicit Rig(std::string_view memory, std::string_view options = "") {
        writeFile(memoryPath(), memory);
        // The log option always comes first, so further options are joined with '&': "dsr=off"
        // gives "collector.mem?log=...collector.log&dsr=off", each file with its full path.
        std::string target = memoryPath().string() + "?log=" + logPath().string();
        if (!options.empty())
            target += "&" + std::string(options);
        uart = openSimulatedCollector(target, [this] { return nowUs; });
    }

    fs::path memoryPath() const { return dir.path() / "collector.mem"; }
    fs::path logPath() const { return dir.path() / "collector.log"; }
    // Read afresh on each call while the device is still open, so a test sees the events logged up
    // to that moment.
    std::vector<std::string> log() const { return lines(readFile(logPath())); }

    // Declared first so that it is destroyed last: uart is gone before its directory is.
    ScratchDir dir;
    // Starts away from zero so that a log time counted from the opening ("0.000") differs from the
    // clock's own value (5000.000).
    std::int64_t nowUs = 5'000'000;
    std::unique_ptr<Uart> uart;
};

// One byte cycle as the uploads run it: RTS up, look for a byte, RTS down, read it.
std::optional<std::uint8_t> pullByte(Uart& uart) {
    // Asks for a byte only if RTS was off before the call, and turns DTR on as a side effect.
    uart.setModemControl(true, true);
    const bool ready = uart.byteReady();
    // Turning RTS off prepares the next cycle, since RTS held on counts as a single rise.
    uart.setModemControl(true, false);
    // Silence has to be told from byteReady: with nothing pending, readByte gives the last byte
    // again, or 0 if none was ever taken.
    if (!ready)
        return std::nullopt;
    return uart.readByte();
}

// The program's side of an upload: ENQ, then a byte cycle at a time, answering each
// terminator with the next of answers (ACK once they run out), until EOT or silence.
std::string upload(Uart& uart, std::uint8_t terminator, std::string_view answers = "") {
    // RTS starts low so that the first pullByte is a true rise.
    uart.setModemControl(true, false);
    // Takes a byte that may be left over from before, so it is not counted as part of this upload.
    // With none pending it changes nothing.
    uart.readByte();
    uart.writeByte(kEnq);
    std::string received;
    std::size_t answered = 0;
    // The bound turns an endless upload into a failed comparison instead of a hang. It must stay
    // above the longest upload here, the long-record test: 6 + 2 * 4501 + 2 * 5 + 1 = 9019 cycles.
    for (int guard = 0; guard < 10'000; ++guard) {
        const auto byte = pullByte(uart);
        // After CAN or a stall no EOT comes, so silence also ends the upload.
        if (!byte)
            break;
        received += static_cast<char>(*byte);
        // One answer is used up per terminator received, and a repeated record takes the next one.
        // An answer has to go out before the next cycle, as the device sends no further record
        // without it.
        if (*byte == terminator)
            uart.writeByte(
                static_cast<std::uint8_t>(answered < answers.size() ? answers[answered++] : kAck));
        else if (*byte == kEot)
            break;
    }
    return received;
}

// Answers nothing, so during an upload it stops behind the terminator of the current record. There
// is no bound on the cycles: it relies on the device running out of bytes.
std::string pullAll(Uart& uart) {
    std::string received;
    while (const auto byte = pullByte(uart))
        received += static_cast<char>(*byte);
    return received;
}

// Never touches RTS, so a reply stays with the device until the bytes are pulled.
void send(Uart& uart, std::string_view bytes) {
    for (const char c : bytes)
        uart.writeByte(static_cast<std::uint8_t>(c));
}

// The views are made from literals and end at the first zero byte, so no row may contain one.
struct UploadCase {
    std::string_view name;
    std::string_view memory;
    std::string_view options;
    // Has to agree with the term option of the same row; without that option it is LF.
    std::uint8_t terminator;
    // One character per terminator received; an empty value means that every record is accepted.
    std::string_view answers;
    // Everything received, with repeated records in full and EOT (04) where the upload runs to its
    // end. After CAN there is no EOT.
    std::string_view expected;
};

// In "NAK repeats the record" the answers are NAK, ACK, NAK, NAK: A is sent twice, B is refused
// twice, and its third sending gets the ACK that upload supplies once the answers run out. Hence A
// A B B B and EOT.
constexpr UploadCase kUploadCases[] = {
    {"accepted records", "A1\nB22\nC\n", "", '\n', "", "A1\nB22\nC\n\x04"},
    {"empty memory", "", "", '\n', "", "\x04"},
    {"unterminated last record", "A1\nB2", "", '\n', "", "A1\nB2\x04"},
    {"only an unterminated record", "XYZ", "", '\n', "", "XYZ\x04"},
    {"terminator CR with LF after it", "X\r\nY\r\n", "term=CR", '\r', "", "X\r\nY\r\n\x04"},
    {"terminator ETX", "R1\x03R2\x03", "term=etx", '\x03', "", "R1\x03R2\x03\x04"},
    {"terminator TAB, LF is data", "a\nb\tc\t", "term=TAB", '\t', "", "a\nb\tc\t\x04"},
    {"NAK repeats the record", "A\nB\n", "", '\n', "\x15\x06\x15\x15", "A\nA\nB\nB\nB\n\x04"},
    {"NAK on the last record", "A\n", "", '\n', "\x15", "A\nA\n\x04"},
    {"CAN ends the upload", "A\nB\nC\n", "", '\n', "\x06\x18", "A\nB\n"},
    {"CAN on the first record", "A\nB\n", "", '\n', "\x18", "A\n"},
};

TEST(SimCollector, ShouldUploadRecordsByTheAnswersGiven) {
    for (const auto& c : kUploadCases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.memory, c.options);
        EXPECT_EQ(upload(*rig.uart, c.terminator, c.answers), c.expected);
        EXPECT_EQ(pullAll(*rig.uart), "") << "nothing follows the end of the upload";
        EXPECT_EQ(readFile(rig.memoryPath()), c.memory) << "an upload leaves the memory alone";
    }
}

// The memory is read as it is sent, a few kilobytes at a time: a record sent again starts over
// from its first byte wherever the reading had got to.
TEST(SimCollector, ShouldSendAgainARecordLongerThanOneReadOfTheMemory) {
    std::string longRecord;
    // The changing letters make a repeat that resumes in the middle of the record differ from the
    // expected text.
    for (int i = 0; i < 4500; ++i)
        longRecord += static_cast<char>('a' + i % 26);
    longRecord += '\n';
    const std::string memory = "short\n" + longRecord + "last\n";
    Rig rig(memory);
    // ACK for "short", NAK then ACK for the long record, NAK for "last", whose repeat gets the
    // default ACK.
    EXPECT_EQ(upload(*rig.uart, '\n', std::string{kAck, kNak, kAck, kNak}),
              "short\n" + longRecord + longRecord + "last\nlast\n\x04");
    EXPECT_EQ(readFile(rig.memoryPath()), memory);
}

TEST(SimCollector, ShouldRestartFromTheFirstRecordOnANewEnq) {
    Rig rig("A1\nB2\n");
    Uart& uart = *rig.uart;
    // ACK for A1, then CAN on B2: both records arrive but no EOT. The next ENQ must begin at A1
    // again, not behind the cancelled record.
    EXPECT_EQ(upload(uart, '\n', std::string_view("\x06\x18", 2)), "A1\nB2\n");
    EXPECT_EQ(upload(uart, '\n'), "A1\nB2\n\x04");
    uart.writeByte(kEnq);
    EXPECT_EQ(pullByte(uart), 'A');
    uart.writeByte(kEnq);
    EXPECT_EQ(pullAll(uart), "A1\n") << "a second ENQ mid-record starts over";
}

TEST(SimCollector, ShouldIgnoreAnswersWhileNoneIsAwaited) {
    Rig rig("AB\nC\n");
    Uart& uart = *rig.uart;
    uart.writeByte(kAck);
    uart.writeByte(kNak);
    EXPECT_EQ(pullAll(uart), "") << "no upload has started";
    uart.writeByte(kEnq);
    EXPECT_EQ(pullByte(uart), 'A');
    // Only 'A' is out and the terminator is still to come, so these must be dropped, not kept for
    // later: a remembered CAN would end the upload at the end of this record.
    send(uart, std::string{kAck, kNak, kCan});
    EXPECT_EQ(pullAll(uart), "B\n") << "answers during a record change nothing";
    uart.writeByte(kAck);
    EXPECT_EQ(pullAll(uart), "C\n");
    const auto log = rig.log();
    // 18 is CAN in hexadecimal; the time is 0.000 because this test never moves the clock.
    EXPECT_NE(std::ranges::find(log, "0.000 rx 18"), log.end()) << "an ignored answer is logged";
}

TEST(SimCollector, ShouldSendOneBytePerRiseOfRtsOnly) {
    Rig rig("ABCD\n");
    Uart& uart = *rig.uart;
    uart.setModemControl(true, false);
    uart.writeByte(kEnq);
    EXPECT_FALSE(uart.byteReady()) << "nothing without a rise";

    // Three calls with RTS on make one rise. The third turns DTR off, which neither asks for
    // another byte nor takes back the one sent.
    uart.setModemControl(true, true);
    uart.setModemControl(true, true);
    uart.setModemControl(false, true);
    EXPECT_TRUE(uart.byteReady());
    EXPECT_EQ(uart.readByte(), 'A');
    EXPECT_FALSE(uart.byteReady()) << "RTS held on is one rise";
    EXPECT_EQ(uart.readByte(), 'A') << "the data register shows the last byte again";

    // Bytes the program has not read yet wait in order.
    for (int i = 0; i < 3; ++i) {
        // Each turn is a full rise with no read between, so B, C and D queue up in the device.
        uart.setModemControl(true, false);
        uart.setModemControl(true, true);
    }
    EXPECT_EQ(uart.readByte(), 'B');
    EXPECT_EQ(uart.readByte(), 'C');
    EXPECT_EQ(uart.readByte(), 'D');
    EXPECT_FALSE(uart.byteReady());
    EXPECT_EQ(uart.readByte(), 'D');
}

TEST(SimCollector, ShouldLetARiseThatFoundNothingSendOnceThereIsSomething) {
    Rig rig("A\nB\n");
    Uart& uart = *rig.uart;
    // RTS goes up before there is anything to send and stays up, so the ENQ that follows releases
    // 'A' at once.
    uart.setModemControl(true, true);
    uart.writeByte(kEnq);
    EXPECT_EQ(uart.readByte(), 'A');
    EXPECT_FALSE(uart.byteReady()) << "that rise is spent";
    uart.setModemControl(true, false);
    EXPECT_EQ(pullByte(uart), '\n');
    // The record is finished and awaits its answer, so this rise finds nothing, and it is over
    // before the ACK arrives.
    uart.setModemControl(true, true);
    uart.setModemControl(true, false);
    uart.writeByte(kAck);
    EXPECT_FALSE(uart.byteReady()) << "a rise ended before the answer sends nothing";
    EXPECT_EQ(pullAll(uart), "B\n");
}

TEST(SimCollector, ShouldShowCtsFollowingRts) {
    // With DSR forced off, CTS is the only line left and the whole status can be compared.
    Rig rig("", "dsr=off");
    Uart& uart = *rig.uart;
    EXPECT_EQ(uart.modemStatus(), 0);
    // DTR is off here: CTS depends on RTS alone.
    uart.setModemControl(false, true);
    EXPECT_EQ(uart.modemStatus(), kModemCts);
    uart.setModemControl(true, false);
    EXPECT_EQ(uart.modemStatus(), 0);
}

struct PresenceCase {
    std::string_view name;
    std::string_view options;
    bool dsrWithDtr;
};

constexpr PresenceCase kPresenceCases[] = {
    {"default", "", true},
    {"dsr=on", "dsr=on", true},
    {"dsr=off", "dsr=off", false},
    {"dsr=off outweighs a delay", "dsr=off&dsr-delay=10", false},
};

TEST(SimCollector, ShouldRaiseDsrOnlyWhileDtrIsOnAndTheDeviceAnswers) {
    for (const auto& c : kPresenceCases) {
        SCOPED_TRACE(c.name);
        Rig rig("", c.options);
        Uart& uart = *rig.uart;
        EXPECT_EQ(uart.modemStatus() & kModemDsr, 0);
        uart.setModemControl(true, false);
        EXPECT_EQ((uart.modemStatus() & kModemDsr) != 0, c.dsrWithDtr);
        // A minute later the answer must be the same, so DSR is truly absent in the "off" rows and
        // not merely late.
        rig.nowUs += 60'000'000;
        EXPECT_EQ((uart.modemStatus() & kModemDsr) != 0, c.dsrWithDtr);
        // -1 means there is no moment to wake for: no change of the lines is due.
        EXPECT_EQ(uart.waitHint(UartWatch::ModemLines, rig.nowUs).wakeAtUs, -1);
        uart.setModemControl(false, false);
        EXPECT_EQ(uart.modemStatus() & kModemDsr, 0);
    }
}

TEST(SimCollector, ShouldRaiseDsrTheDelayAfterDtrCameOn) {
    // The option is in milliseconds and the clock in microseconds: 1500 becomes 1'500'000.
    Rig rig("", "dsr-delay=1500");
    Uart& uart = *rig.uart;
    EXPECT_EQ(uart.waitHint(UartWatch::ModemLines, rig.nowUs).wakeAtUs, -1) << "DTR is off";
    // The second turn starts at 12'200'000 and expects DSR at 13'700'000: the delay counts from
    // the new rise of DTR, not from the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "first rise of DTR" : "DTR dropped and raised again");
        const std::int64_t dtrOnAt = rig.nowUs;
        uart.setModemControl(true, false);
        // One microsecond short of the delay; the single step further down lands exactly on it,
        // where DSR must already be on.
        rig.nowUs += 1'499'999;
        EXPECT_EQ(uart.modemStatus() & kModemDsr, 0);
        const WaitRequest hint = uart.waitHint(UartWatch::ModemLines, rig.nowUs);
        EXPECT_EQ(hint.fd, -1);
        // The wake time is a point on the clock, not a span: 5'000'000 + 1'500'000 = 6'500'000 on
        // the first turn.
        EXPECT_EQ(hint.wakeAtUs, dtrOnAt + 1'500'000);
        uart.setModemControl(true, true);
        rig.nowUs += 1;
        EXPECT_EQ(uart.modemStatus() & kModemDsr, kModemDsr) << "RTS does not restart the delay";
        EXPECT_EQ(uart.waitHint(UartWatch::ModemLines, rig.nowUs).wakeAtUs, -1);
        rig.nowUs += 700'000;
        uart.setModemControl(false, false);
        EXPECT_EQ(uart.modemStatus() & kModemDsr, 0);
        rig.nowUs += 5'000'000;
    }
}

// A delay longer than the clock can count is one that does not end, not one that wraps round
// to a time already past.
TEST(SimCollector, ShouldHoldDsrOffForADelayBeyondTheClock) {
    // In microseconds this is 9223372036854775000, which still fits 64 bits with 807 to spare.
    // Adding it to the clock's 5'000'000 does not, so the sum has to stop at the maximum.
    Rig rig("", "dsr-delay=9223372036854775");
    Uart& uart = *rig.uart;
    uart.setModemControl(true, false);
    EXPECT_EQ(uart.modemStatus() & kModemDsr, 0);
    // A wrapped sum would be negative and long past; even this leap of 2^60 microseconds must not
    // reach the end of the delay.
    rig.nowUs += std::int64_t{1} << 60;
    EXPECT_EQ(uart.modemStatus() & kModemDsr, 0);
    EXPECT_EQ(uart.waitHint(UartWatch::ModemLines, rig.nowUs).wakeAtUs,
              std::numeric_limits<std::int64_t>::max());
}

TEST(SimCollector, ShouldDropDsrForGoodOnceItHasSentTheGivenCount) {
    // Terminators count too: A, B, LF and C make four, so the drop falls within the second record.
    Rig rig("AB\nCD\n", "drop-dsr-after=4");
    Uart& uart = *rig.uart;
    uart.setModemControl(true, false);
    uart.writeByte(kEnq);
    for (const char expected : std::string_view("AB\nC")) {
        EXPECT_EQ(uart.modemStatus() & kModemDsr, kModemDsr) << "before " << expected;
        EXPECT_EQ(pullByte(uart), expected);
        // Without the ACK the device would wait at the end of the first record and C would never
        // be sent.
        if (expected == '\n')
            uart.writeByte(kAck);
    }
    EXPECT_EQ(uart.modemStatus() & kModemDsr, 0);
    uart.setModemControl(false, false);
    uart.setModemControl(true, false);
    EXPECT_EQ(uart.modemStatus() & kModemDsr, 0) << "DTR again does not bring it back";
    EXPECT_EQ(pullAll(uart), "") << "a pulled cable carries no more bytes";
    uart.writeByte(kEnq);
    EXPECT_EQ(pullAll(uart), "") << "nor a new upload";
    const std::vector<std::string> log = rig.log();
    const auto drop = std::find(log.begin(), log.end(), "0.000 dsr 0");
    ASSERT_NE(drop, log.end());
    // Turning DTR off and on again after the drop must not log a second one.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.ends_with(" dsr 0"); }),
              1);
    // 43 is 'C', the fourth byte.
    EXPECT_EQ(*std::prev(drop), "0.000 tx 43") << "the drop follows the last byte sent";
}

TEST(SimCollector, ShouldShowACablePulledBeforeAnyByteInItsLog) {
    Rig rig("AB\n", "drop-dsr-after=0");
    rig.uart->setModemControl(true, false);
    EXPECT_EQ(rig.uart->modemStatus() & kModemDsr, 0);
    rig.uart->writeByte(kEnq);
    EXPECT_EQ(pullAll(*rig.uart), "");
    ASSERT_FALSE(rig.log().empty());
    // The count of zero is met from the start, so the drop is logged ahead of the DTR and RTS
    // lines.
    EXPECT_EQ(rig.log().front(), "0.000 dsr 0");
}

TEST(SimCollector, ShouldFallSilentOnceItHasSentTheGivenCount) {
    Rig rig("AB\nCD\n", "stall-after=3");
    Uart& uart = *rig.uart;
    // The three bytes are the whole first record. Its ACK goes unanswered, so upload ends on
    // silence, while DSR stays on, unlike with a pulled cable.
    EXPECT_EQ(upload(*rig.uart, '\n'), "AB\n");
    EXPECT_EQ(uart.modemStatus() & kModemDsr, kModemDsr);
    uart.writeByte(kEnq);
    EXPECT_EQ(pullAll(uart), "") << "not even EOT, nor a new upload";
}

TEST(SimCollector, ShouldCountReplyBytesTowardsAStall) {
    Rig rig("A\n", "stall-after=4");
    send(*rig.uart, "CLEAR\r");
    // "CLEARED\r" is cut after four bytes: the count covers replies as well as records.
    EXPECT_EQ(pullAll(*rig.uart), "CLEA");
}

// Erasing takes two lines in a row, CLEAR and then OK. In each row command is sent first, its
// reply is pulled, and closing follows.
struct ClearCase {
    std::string_view name;
    std::string_view options;
    std::string_view command;
    std::string_view expectedReply;
    std::string_view closing;
    bool erased;
};

// Any other line after the reply uses up the CLEAR, so "X\rOK\r" erases nothing. In the row with
// the overlong line, its tail "CLEAR" must not be taken for a command.
constexpr ClearCase kClearCases[] = {
    {"default reply", "", "CLEAR\r", "CLEARED\r", "OK\r", true},
    {"own reply", "reply=DONE 7", "CLEAR\r", "DONE 7\r", "OK\r", true},
    {"empty reply", "reply=", "CLEAR\r", "\r", "OK\r", true},
    {"control bytes are not part of the command", "",
     "CL\x05\x06\x15\x18"
     "EAR\r",
     "CLEARED\r", "O\x06K\r", true},
    {"an upload begun between CLEAR and OK", "", "CLEAR\r", "CLEARED\r", "\x05OK\r", true},
    {"no OK after the reply", "", "CLEAR\r", "CLEARED\r", "NO\r", false},
    {"another line before the OK", "", "CLEAR\r", "CLEARED\r", "X\rOK\r", false},
    {"OK without CLEAR", "", "", "", "OK\r", false},
    {"a longer command", "", "CLEARALL\r", "", "OK\r", false},
    {"a line too long for the buffer", "", "XXXXXXXXXXXXCLEAR\r", "", "OK\r", false},
    {"lower case", "", "clear\r", "", "ok\r", false},
};

TEST(SimCollector, ShouldEraseItsMemoryOnClearAndOk) {
    for (const auto& c : kClearCases) {
        SCOPED_TRACE(c.name);
        Rig rig("REC1\nREC2\n", c.options);
        Uart& uart = *rig.uart;
        uart.setModemControl(true, false);
        send(uart, c.command);
        EXPECT_EQ(pullAll(uart), c.expectedReply);
        // Moves the clock so that the erasure gets a time of its own, 1.250 ms, apart from the
        // events before it.
        rig.nowUs += 1'250;
        send(uart, c.closing);
        // "REC1\nREC2\n" is 10 bytes.
        EXPECT_EQ(fs::file_size(rig.memoryPath()), c.erased ? 0u : 10u);
        EXPECT_EQ(rig.log().back() == "1.250 erased", c.erased);
        // In the row whose closing line begins with ENQ, this also shows that the erasure ends the
        // upload just begun: not even EOT comes.
        EXPECT_EQ(pullAll(uart), "") << "the closing line has no answer";
        EXPECT_EQ(upload(uart, '\n'), c.erased ? "\x04" : "REC1\nREC2\n\x04");
    }
}

TEST(SimCollector, ShouldKeepAClearedMemoryEmptyOnTheNextOpen) {
    Rig rig("REC1\n");
    rig.uart->setModemControl(true, false);
    send(*rig.uart, "CLEAR\r");
    pullAll(*rig.uart);
    send(*rig.uart, "OK\r");
    // No log and a clock that stands still: what the new device knows of the erasure can only come
    // from the memory file.
    auto reopened = openSimulatedCollector(rig.memoryPath().string(), [] { return 0; });
    EXPECT_EQ(upload(*reopened, '\n'), "\x04");
}

struct RealtimeCase {
    std::string_view name;
    // Without a value configure is not called, which shows the settings in force from the start.
    std::optional<LineSettings> line;
    // Start, data, parity and stop bits over the baud rate, rounded up: 7E2 is 1 + 7 + 1 + 2 = 11
    // bits, and 11 / 9600 s is 1145.8, so 1146 microseconds.
    std::int64_t characterUs;
};

const RealtimeCase kRealtimeCases[] = {
    {"before configure: 9600 7E2, 11 bits", std::nullopt, 1146},
    {"9600 7E2, 11 bits", LineSettings{9600, 7, Parity::Even, 2}, 1146},
    {"300 8N1, 10 bits", LineSettings{300, 8, Parity::None, 1}, 33334},
    {"1200 7O1, 10 bits", LineSettings{1200, 7, Parity::Odd, 1}, 8334},
};

TEST(SimCollector, ShouldDeliverBytesAfterTheirTimeOnTheLineInRealtime) {
    for (const auto& c : kRealtimeCases) {
        SCOPED_TRACE(c.name);
        Rig rig("AB\n", "realtime=1");
        Uart& uart = *rig.uart;
        if (c.line)
            uart.configure(*c.line);
        uart.setModemControl(true, false);
        uart.writeByte(kEnq);
        // RTS is still low, so no byte is on the line and there is no arrival to wait for.
        EXPECT_EQ(uart.waitHint(UartWatch::ReceivedByte, rig.nowUs).wakeAtUs, -1);

        const std::int64_t riseAt = rig.nowUs;
        uart.setModemControl(true, true);
        EXPECT_EQ(uart.waitHint(UartWatch::ReceivedByte, rig.nowUs).wakeAtUs,
                  riseAt + c.characterUs);
        // One microsecond before the byte has fully arrived.
        rig.nowUs = riseAt + c.characterUs - 1;
        EXPECT_FALSE(uart.byteReady());
        EXPECT_EQ(uart.readByte(), 0) << "nothing was taken yet";

        // A byte asked for while the line still carries the first one follows it.
        uart.setModemControl(true, false);
        // B is asked for one microsecond before A is complete, yet its time runs from the end of
        // A: at 9600 7E2 it is due 2292 microseconds after the first rise, not 2291.
        uart.setModemControl(true, true);
        rig.nowUs = riseAt + c.characterUs;
        EXPECT_TRUE(uart.byteReady());
        EXPECT_EQ(uart.readByte(), 'A');
        EXPECT_EQ(uart.waitHint(UartWatch::ReceivedByte, rig.nowUs).wakeAtUs,
                  riseAt + 2 * c.characterUs);
        EXPECT_FALSE(uart.byteReady());
        rig.nowUs += c.characterUs;
        EXPECT_EQ(uart.readByte(), 'B');
        // The LF has not been asked for by a rise, so nothing more is due.
        EXPECT_EQ(uart.waitHint(UartWatch::ReceivedByte, rig.nowUs).wakeAtUs, -1);
    }
}

TEST(SimCollector, ShouldHaveBytesReadyAtOnceWithoutRealtime) {
    Rig rig("AB\n", "realtime=0");
    Uart& uart = *rig.uart;
    // At 300 baud a character would take 33 ms; the clock does not move, so the byte must be ready
    // without that time.
    uart.configure(LineSettings{300, 8, Parity::None, 1});
    uart.setModemControl(true, false);
    uart.writeByte(kEnq);
    uart.setModemControl(true, true);
    EXPECT_TRUE(uart.byteReady());
    EXPECT_LE(uart.waitHint(UartWatch::ReceivedByte, rig.nowUs).wakeAtUs, rig.nowUs);
}

TEST(SimCollector, ShouldLogEveryEventWithItsTime) {
    ScratchDir dir;
    writeFile(dir.path() / "mem", "A\n");
    // An existing log is added to, not replaced, so this line must still come first at the end.
    writeFile(dir.path() / "log", "earlier run\n");
    std::int64_t now = 77'000'000;
    auto uart = openSimulatedCollector((dir.path() / "mem").string() +
                                           "?log=" + (dir.path() / "log").string(),
                                       [&now] { return now; });
    // Log times are milliseconds since the opening, with three decimals: 12'345 microseconds show
    // as 12.345, and the 655 added next make 13.000.
    now += 12'345;
    uart->setModemControl(true, false);
    now += 655;
    uart->configure(LineSettings{});
    // Repeats the state already set, so it leaves no line.
    uart->setModemControl(true, false);
    now += 400;
    uart->writeByte(kEnq);
    now += 1;
    // Only RTS changes here. The rise sends the waiting 'A' at once, so "tx 41" follows "rts 1" at
    // the same time.
    uart->setModemControl(true, true);
    uart->setModemControl(false, true);
    // Reading leaves no trace in the log.
    uart->readByte();
    now += 1'000'000;
    uart->setModemControl(true, false);
    uart->configure(LineSettings{1200, 8, Parity::None, 1});
    send(*uart, "CLEAR\r");
    // The CLEAR came in the middle of an upload: this rise sends 43, the 'C' of the reply, and not
    // the LF still left of the record.
    pullByte(*uart);
    const std::vector<std::string> log = lines(readFile(dir.path() / "log"));
    const std::vector<std::string> expected = {
        "earlier run",
        "12.345 dtr 1",
        "12.345 rts 0",
        "13.000 open 9600,E,7,2",
        "13.400 rx 05",
        "13.401 rts 1",
        "13.401 tx 41",
        "13.401 dtr 0",
        "1013.401 dtr 1",
        "1013.401 rts 0",
        "1013.401 open 1200,N,8,1",
        "1013.401 rx 43",
        "1013.401 rx 4C",
        "1013.401 rx 45",
        "1013.401 rx 41",
        "1013.401 rx 52",
        "1013.401 rx 0D",
        "1013.401 rts 1",
        "1013.401 tx 43",
        "1013.401 rts 0",
    };
    EXPECT_EQ(log, expected);
}

TEST(SimCollector, ShouldKeepTheLogEmptyOfLinesWhenUnchanged) {
    Rig rig("");
    // The first call logs both lines, even RTS going to off; the identical second one logs
    // nothing.
    rig.uart->setModemControl(true, false);
    rig.uart->setModemControl(true, false);
    rig.uart->readByte();
    rig.uart->modemStatus();
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"0.000 dtr 1", "0.000 rts 0"}));
}

TEST(SimCollector, ShouldLogTheMonotonicClockWhenAsked) {
    Rig rig("", "log-clock=monotonic");
    // Set below the value at opening, so a time counted from the opening would come out negative;
    // the log has to show the clock itself, 1500.250 ms.
    rig.nowUs = 1'500'250;
    rig.uart->setModemControl(true, false);
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"1500.250 dtr 1", "1500.250 rts 0"}));
}

struct BadTargetCase {
    std::string_view target; // "@" stands for the scratch directory
    // A piece of text the error message must contain, so that the user learns which part of the
    // target was refused.
    std::string_view detail;
};

constexpr BadTargetCase kBadTargets[] = {
    {"", "no memory file"},
    {"?dsr=on", "no memory file"},
    {"@/absent.mem", "absent.mem"},
    {"@", "not a regular file"},
    {"@/mem?colour=red", "colour"},
    {"@/mem?dsr", "dsr"},
    {"@/mem?dsr=maybe", "dsr=maybe"},
    {"@/mem?dsr-delay=-5", "dsr-delay=-5"},
    {"@/mem?dsr-delay=1.5", "dsr-delay=1.5"},
    {"@/mem?dsr-delay=99999999999999999999", "dsr-delay"},
    {"@/mem?term=NUL", "term=NUL"},
    {"@/mem?drop-dsr-after=", "drop-dsr-after"},
    {"@/mem?stall-after=x", "stall-after=x"},
    {"@/mem?realtime=yes", "realtime=yes"},
    {"@/mem?log=", "log"},
    {"@/mem?log-clock=wall", "log-clock=wall"},
    {"@/mem?log=@/no-such-dir/log", "no-such-dir"},
    {"@/mem?dsr=on&&term=CR", "option ''"},
};

TEST(SimCollector, ShouldReportABadTargetAsAnAbsentDevice) {
    ScratchDir dir;
    // Only "mem" exists in the directory, so the option rows fail by their option and not by the
    // file.
    writeFile(dir.path() / "mem", "A\n");
    for (const auto& c : kBadTargets) {
        std::string target(c.target);
        // Replaces every "@", as one row has two. The loop relies on the directory's own path
        // holding none, or it would not end.
        for (std::size_t at; (at = target.find('@')) != std::string::npos;)
            target.replace(at, 1, dir.path().string());
        SCOPED_TRACE(target);
        try {
            openSimulatedCollector(target, [] { return 0; });
            // Reached only if the open did not throw.
            ADD_FAILURE() << "opened";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.code(), code::kDeviceUnavailable);
            EXPECT_NE(std::string_view(e.what()).find(c.detail), std::string_view::npos)
                << e.what();
        }
    }
}

TEST(SimCollector, ShouldRefuseLineSettingsAPortCannotCarry) {
    Rig rig("");
    // One setting is out of range in each call, the baud rate here and the data bits in the next,
    // so each has to be refused by itself.
    EXPECT_THROW(rig.uart->configure(LineSettings{0, 8, Parity::None, 1}), PlatformError);
    EXPECT_THROW(rig.uart->configure(LineSettings{9600, 9, Parity::None, 1}), PlatformError);
}

} // namespace
} // namespace ports
