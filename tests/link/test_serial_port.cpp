// The serial channel's opening and its codes, the registers, the byte-or-Esc wait and closeAll,
// on the simulated collector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "screen/console.h"
#include "support/collector_fixture.h"

namespace {

using devlink::SerialPort;
using testing_support::CollectorTest;
namespace key = testing_support::key;

// RS in the list keeps the opening from raising RTS; the list below lacks it, and there the
// opening raises RTS.
constexpr const char* kUploadOptions = ",RS,CS,DS,CD,TB1,RB4000";
constexpr const char* kClearOptions = ",CS10,DS0,CD0,TB1,RB4000";

// Turns the exception of a failed opening into its code, with 0 for success. Exceptions of other
// types pass through and fail the test.
int openFailure(SerialPort& port, const std::string& text) {
    try {
        port.open(text);
    } catch (const platform::PlatformError& e) {
        return e.code();
    }
    return 0;
}

class SerialPortTest : public CollectorTest {
protected:
    // A reference to the program's own port, so the tests act on the same channel and registers as
    // the code that goes through program.link.
    SerialPort& port = program.link.port;
};

TEST_F(SerialPortTest, ShouldOpenWithEitherOptionStringAndProgramTheLine) {
    struct Case {
        std::string options;
        std::string linesAfterOpening;
    };
    for (const Case& c : {Case{kUploadOptions, ""}, Case{kClearOptions, "rts 1;"}}) {
        connectCollector("");
        port.writeModemControl(SerialPort::kDtrOnly);
        port.open(std::string("COM1: 9600,N,8,1") + c.options);
        EXPECT_TRUE(port.channelOpen());
        std::string opening;
        // Collecting starts at the open event, which leaves out the DTR and RTS changes of the
        // register write before it; from then on every event counts.
        for (const auto& e : events())
            if (e.kind == "open" || !opening.empty())
                opening += e.kind + " " + e.value + ";";
        EXPECT_EQ(opening, "open 9600,N,8,1;" + c.linesAfterOpening) << c.options;
        port.closeAll();
        EXPECT_FALSE(port.channelOpen());
    }
}

TEST_F(SerialPortTest, ShouldReportEachOpeningFailureWithItsCode) {
    struct Case {
        const char* name;
        std::string target; // empty: the collector
        std::string text;
        bool openFirst;
        int code;
    };
    // Code 55 is a channel already open, 64 a text that cannot be accepted, and 68 a device that
    // is not there. The parity cases run with both option lists, as the refusal must not depend on
    // them.
    const std::vector<Case> cases{
        {"open twice", "", std::string("COM1: 9600,E,7,2") + kUploadOptions, true, 55},
        {"parity with 8 bits, uploads", "", std::string("COM1: 9600,E,8,1") + kUploadOptions, false,
         64},
        {"parity with 8 bits, clear", "", std::string("COM1: 9600,E,8,1") + kClearOptions, false,
         64},
        {"unknown option", "", "COM1: 9600,E,7,2,RS,XY", false, 64},
        {"absent device", (dir() / "no-such-dir" / "ttyS9").string(),
         std::string("COM1: 9600,E,7,2") + kUploadOptions, false, 68},
    };
    for (const auto& c : cases) {
        if (c.target.empty())
            connectCollector("");
        else
            ::setenv("VOKITRA_COM1", c.target.c_str(), 1);
        // This opening is made outside openFailure, so an error here ends the test instead of
        // passing for the expected code 55.
        if (c.openFirst)
            port.open(c.text);
        EXPECT_EQ(openFailure(port, c.text), c.code) << c.name;
        // A refused second opening must leave the first channel open, while the other failures
        // must leave none.
        EXPECT_EQ(port.channelOpen(), c.openFirst) << c.name;
        port.closeAll();
    }
}

TEST_F(SerialPortTest, ShouldWaitForAWatchedDsrAtMostTenTimesTheTimeOut) {
    struct Case {
        const char* collector;
        const char* options;
        int code;
        std::int64_t waitedUs;
    };
    // The limit is ten times the longest time given: DS100 allows 10 x 100 ms = 1 s, and with
    // DS50,CD300 the 300 counts, giving 3 s. DSR arriving after 700 ms ends the first kind of wait
    // early with success, and zeros switch the watching off, so the opening succeeds at once even
    // without DSR.
    const std::vector<Case> cases{
        {"dsr=off", ",DS100", 24, 1'000'000},
        {"dsr=off", ",DS50,CD300", 24, 3'000'000},
        {"dsr-delay=700", ",DS100", 0, 700'000},
        {"dsr=off", ",DS0,CD0", 0, 0},
    };
    for (const auto& c : cases) {
        connectCollector("", c.collector);
        const std::int64_t start = terminal.nowUs;
        EXPECT_EQ(openFailure(port, std::string("COM1: 9600,E,7,2") + c.options), c.code)
            << c.collector << c.options;
        EXPECT_EQ(port.channelOpen(), c.code == 0);
        EXPECT_EQ(terminal.nowUs - start, c.waitedUs) << c.collector << c.options;
        port.closeAll();
    }
}

TEST_F(SerialPortTest, ShouldDriveDtrAndRtsTogetherAndReportDsrAndAByte) {
    connectCollector("AB\n");
    port.writeModemControl(SerialPort::kDtrOnly);
    // Both bits are masked but only DSR may be set: CTS follows RTS, which this write left off.
    EXPECT_EQ(port.readModemStatus() & (ports::kModemDsr | ports::kModemCts), ports::kModemDsr);
    EXPECT_EQ(port.readLineStatus() & SerialPort::kByteReady, 0);
    // The byte 5 asks the collector for its records. Nothing is sent until RTS rises, so the
    // request can go out while RTS is still off.
    port.writeData(5);
    port.writeModemControl(SerialPort::kDtrAndRts);
    EXPECT_EQ(port.readModemStatus() & ports::kModemCts, ports::kModemCts);
    EXPECT_EQ(port.readLineStatus() & SerialPort::kByteReady, SerialPort::kByteReady);
    EXPECT_EQ(port.readData(), 'A');
    // One rise of RTS brings one byte. With A taken, B stays in the collector until RTS has been
    // dropped and raised again.
    EXPECT_EQ(port.readLineStatus() & SerialPort::kByteReady, 0);
    EXPECT_EQ(bytes("rx"), "\x05");
    std::string lines;
    for (const auto& e : events())
        if (e.kind == "dtr" || e.kind == "rts")
            lines += e.kind + e.value + " ";
    // The second register write keeps DTR on, so it logs a change of RTS alone.
    EXPECT_EQ(lines, "dtr1 rts0 rts1 ");
}

TEST_F(SerialPortTest, ShouldEndTheWaitOnlyOnAByteOrEscThrowingOtherKeysAway) {
    connectCollector("AB\n", "stall-after=1");
    port.writeModemControl(SerialPort::kDtrOnly);
    port.writeData(5);
    port.writeModemControl(SerialPort::kDtrAndRts);
    EXPECT_EQ(port.waitForByteOrEsc(devlink::Port::Com1), SerialPort::WaitResult::ByteReady);
    port.readData();
    // Dropping and raising RTS asks for a second byte, which this collector withholds, so the next
    // wait can end only through a key.
    port.writeModemControl(SerialPort::kDtrOnly);
    port.writeModemControl(SerialPort::kDtrAndRts);

    // The keys arrive one second apart. The wait takes x and the arrow key without ending, ends on
    // the Esc at 3 s, and must not touch the z due at 4 s.
    terminal.queueKey("x", terminal.nowUs + 1'000'000);
    terminal.queueKey(key::kUp, terminal.nowUs + 2'000'000);
    terminal.queueKey(key::kEsc, terminal.nowUs + 3'000'000);
    terminal.queueKey("z", terminal.nowUs + 4'000'000);
    const std::int64_t start = terminal.nowUs;
    EXPECT_EQ(port.waitForByteOrEsc(devlink::Port::Com1), SerialPort::WaitResult::Esc);
    EXPECT_EQ(terminal.nowUs - start, 3'000'000);
    EXPECT_EQ(console.pollKey(), "") << "the wait took only the keys up to Esc";
    // Moves the clock to the moment z is typed, which shows that the key was still to come and not
    // lost.
    terminal.advanceUs(1'000'000);
    EXPECT_EQ(console.pollKey(), "z");
}

// A device that always has a byte ready must not keep Esc from ending the upload: the Esc found
// beside a byte ends the next wait, once that byte is taken; other keys wait where they are.
TEST_F(SerialPortTest, ShouldTakeAnEscBesideAReadyByteAtTheNextWait) {
    connectCollector("ABCDEF\n");
    port.writeModemControl(SerialPort::kDtrOnly);
    port.writeData(5);
    port.writeModemControl(SerialPort::kDtrAndRts);
    terminal.queueKey("x", terminal.nowUs);
    EXPECT_EQ(port.waitForByteOrEsc(devlink::Port::Com1), SerialPort::WaitResult::ByteReady);
    EXPECT_EQ(port.readData(), 'A');
    EXPECT_EQ(console.peekKey(), "x") << "no Esc: the key is left for a later pass";

    terminal.queueKey(key::kEsc, terminal.nowUs);
    terminal.queueKey("y", terminal.nowUs);
    port.writeModemControl(SerialPort::kDtrOnly);
    port.writeModemControl(SerialPort::kDtrAndRts);
    // The queue now holds x, Esc and y. The ready byte still wins this pass, so B is not lost
    // although an Esc is already there.
    EXPECT_EQ(port.waitForByteOrEsc(devlink::Port::Com1), SerialPort::WaitResult::ByteReady);
    EXPECT_EQ(port.readData(), 'B');
    port.writeModemControl(SerialPort::kDtrOnly);
    port.writeModemControl(SerialPort::kDtrAndRts);
    // RTS has risen again and the collector has more to send, yet the Esc found in the last pass
    // comes first this time.
    EXPECT_EQ(port.waitForByteOrEsc(devlink::Port::Com1), SerialPort::WaitResult::Esc);
    EXPECT_EQ(console.pollKey(), "y") << "the keys up to Esc went with it";
}

TEST(StallTime, ShouldBeASecondOrTenCharactersOfTheLineWhicheverIsLonger) {
    struct Case {
        ports::LineSettings line;
        std::int64_t us;
    };
    using ports::Parity;
    // A character is a start bit, the data bits, a parity bit if there is one, and the stop bits.
    // For 75 baud with 7 data bits, parity and 2 stop bits that is 11 bits, so ten characters take
    // 110 / 75 s = 1,466,667 us. With 5 data bits and no parity it is 7 bits and 70 / 75 s, which
    // is under a second, so the second applies.
    const std::vector<Case> cases{
        {{9600, 7, Parity::Even, 2}, 1'000'000}, {{300, 8, Parity::None, 1}, 1'000'000},
        {{110, 8, Parity::None, 2}, 1'000'000}, // exactly a second
        {{75, 7, Parity::Mark, 2}, 1'466'667},  // 11 bits a character, rounded up
        {{75, 5, Parity::None, 1}, 1'000'000},   {{75, 8, Parity::None, 1}, 1'333'334},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialPort::stallTimeUs(c.line), c.us)
            << c.line.baud << " baud, " << c.line.dataBits << " data bits, " << c.line.stopBits;
}

// The device asked for a byte it will never send.
class SilentDeviceWait : public SerialPortTest {
protected:
    // Brings the line to the point where a byte has been asked for and none comes. The request
    // goes out with RTS off, and the rise of RTS is the last step, so start marks the moment from
    // which the device owes a byte.
    void startWaiting(const std::string& lineSpec, const std::string& collector = "stall-after=0") {
        connectCollector("AB\n", collector);
        port.writeModemControl(SerialPort::kDtrOnly);
        port.open(lineSpec + kUploadOptions);
        port.writeModemControl(SerialPort::kDtrOnly);
        port.writeData(5);
        port.writeModemControl(SerialPort::kDtrAndRts);
        start = terminal.nowUs;
        // The count is taken after the setup, so a test can subtract it and see only the sleeps of
        // the wait itself.
        waitsBefore = terminal.waits;
    }
    std::int64_t start = 0;
    int waitsBefore = 0;
};

TEST_F(SilentDeviceWait, ShouldTakeAnEscBehindOtherKeysOnceTheStallTimeHasPassed) {
    struct Case {
        const char* lineSpec;
        std::int64_t escAtUs; // after the start of the wait
        std::int64_t endsAtUs;
    };
    // An Esc typed at 0.3 s ends the wait only when the stall time is over, at 1 s or, at 75 baud,
    // at 1.466667 s. One typed at 5 s, after the stall time, ends it at once.
    for (const Case& c : {Case{"COM1: 9600,E,7,2", 300'000, 1'000'000},
                          Case{"COM1: 9600,E,7,2", 5'000'000, 5'000'000},
                          Case{"COM1: 75,E,7,2", 300'000, 1'466'667}}) {
        SCOPED_TRACE(std::string(c.lineSpec) + ", Esc at " + std::to_string(c.escAtUs));
        startWaiting(c.lineSpec);
        // Two other keys stand before the Esc in the queue, so the wait has to look past them, and
        // it takes them along with the Esc.
        terminal.queueKey(key::kDown, start + c.escAtUs - 100'000);
        terminal.queueKey("x", start + c.escAtUs - 100'000);
        terminal.queueKey(key::kEsc, start + c.escAtUs);
        terminal.queueKey("E", start + c.escAtUs);
        EXPECT_EQ(port.waitForByteKeepingKeys(), SerialPort::WaitResult::Esc);
        EXPECT_EQ(terminal.nowUs - start, c.endsAtUs);
        EXPECT_EQ(console.pollKey(), "E") << "the keys after the Esc stay";
        EXPECT_EQ(console.pollKey(), "");
        port.closeAll();
    }
}

TEST_F(SilentDeviceWait, ShouldKeepWaitingWithoutAnEscAndSleepMeanwhile) {
    startWaiting("COM1: 9600,E,7,2");
    terminal.queueKey("x", start + 2'000'000);
    // Without an Esc or a byte the wait has no end of its own, so the script running out of keys
    // is what stops it, at the 2 s of the last key.
    EXPECT_THROW(port.waitForByteKeepingKeys(), testing_support::ScriptExhausted);
    EXPECT_EQ(terminal.nowUs - start, 2'000'000);
    EXPECT_LE(terminal.waits - waitsBefore, 3)
        << "a wake for the key and one at the end of the stall time";
    EXPECT_EQ(console.pollKey(), "x") << "the key stays for the next prompt";
}

TEST_F(SilentDeviceWait, ShouldEndDisconnectedOnceDsrHasBeenOffForTheStallTime) {
    struct Case {
        const char* collector;
        bool disconnected;
        std::int64_t endsAtUs;
    };
    // DSR comes the delay after DTR rose, which was at the start of the wait.
    for (const Case& c :
         {Case{"dsr-delay=1500", true, 1'000'000}, Case{"dsr-delay=900", false, 1'000'000},
          Case{"drop-dsr-after=0", true, 1'000'000}}) {
        SCOPED_TRACE(c.collector);
        startWaiting("COM1: 9600,E,7,2", std::string("stall-after=0&") + c.collector);
        if (c.disconnected)
            EXPECT_EQ(port.waitForByteKeepingKeys(), SerialPort::WaitResult::Disconnected);
        else
            EXPECT_THROW(port.waitForByteKeepingKeys(), testing_support::ScriptExhausted);
        EXPECT_EQ(terminal.nowUs - start, c.endsAtUs);
        port.closeAll();
    }
}

TEST_F(SerialPortTest, ShouldUseTheDeviceOfTheChosenRegisters) {
    connectCollector("", "", 2);
    ::setenv("VOKITRA_COM1", (dir() / "absent").c_str(), 1);
    settings.port = "COM2";
    useSettings();
    // The choice follows the settings. COM1 points at a path that does not exist, so the register
    // calls below would fail if they reached for the wrong port.
    EXPECT_EQ(port.chosenPort(), devlink::Port::Com2);
    port.writeModemControl(SerialPort::kDtrOnly);
    EXPECT_NE(port.readModemStatus() & ports::kModemDsr, 0);

    settings.port = "COM1";
    useSettings();
    try {
        // No channel is opened here: reading a register is enough to reach for the device, and its
        // absence is reported with the same code 68 as a failed opening.
        port.readModemStatus();
        ADD_FAILURE() << "COM1 has no device";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), 68);
    }
}

TEST_F(SerialPortTest, ShouldCloseTheChannelAndEveryFileAndTakeTheDeviceAgain) {
    port.closeAll(); // nothing open: nothing happens
    connectCollector("");
    port.open(std::string("COM1: 9600,E,7,2") + kClearOptions);
    auto file = platform::File::open("OUT.DAT", platform::File::Mode::WriteTruncateCreate);
    ASSERT_EQ(platform::openFileCount(), 1);
    port.closeAll();
    EXPECT_FALSE(port.channelOpen());
    EXPECT_EQ(platform::openFileCount(), 0);
    // The file object held here must itself know that it is closed, not just be missing from the
    // count.
    EXPECT_FALSE(file.isOpen());
    // The collector is made anew: it logs the lines it is given again.
    port.writeModemControl(SerialPort::kDtrOnly);
    // Opening again would fail with code 55 if closeAll had left the channel open.
    port.open(std::string("COM1: 9600,E,7,2") + kClearOptions);
    int opens = 0;
    for (const auto& e : events())
        opens += e.kind == "open";
    // The log keeps the first opening across the closing, so both are counted.
    EXPECT_EQ(opens, 2);
}

} // namespace
