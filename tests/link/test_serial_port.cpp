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

namespace port = devlink::SerialPort;
using testing_support::CollectorTest;
namespace key = testing_support::key;

constexpr const char* kUploadOptions = ",RS,CS,DS,CD,TB1,RB4000";
constexpr const char* kClearOptions = ",CS10,DS0,CD0,TB1,RB4000";

int openFailure(const std::string& text) {
    try {
        port::open(text);
    } catch (const platform::PlatformError& e) {
        return e.code();
    }
    return 0;
}

class SerialPortTest : public CollectorTest {};

TEST_F(SerialPortTest, ShouldOpenWithEitherOptionStringAndProgramTheLine) {
    struct Case {
        std::string options;
        std::string linesAfterOpening;
    };
    for (const Case& c : {Case{kUploadOptions, ""}, Case{kClearOptions, "rts 1;"}}) {
        connectCollector("");
        port::writeModemControl(port::kDtrOnly);
        port::open(std::string("COM1: 9600,N,8,1") + c.options);
        EXPECT_TRUE(port::channelOpen());
        std::string opening;
        for (const auto& e : events())
            if (e.kind == "open" || !opening.empty())
                opening += e.kind + " " + e.value + ";";
        EXPECT_EQ(opening, "open 9600,N,8,1;" + c.linesAfterOpening) << c.options;
        port::closeAll();
        EXPECT_FALSE(port::channelOpen());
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
        if (c.openFirst)
            port::open(c.text);
        EXPECT_EQ(openFailure(c.text), c.code) << c.name;
        EXPECT_EQ(port::channelOpen(), c.openFirst) << c.name;
        port::closeAll();
    }
}

TEST_F(SerialPortTest, ShouldWaitForAWatchedDsrAtMostTenTimesTheTimeOut) {
    struct Case {
        const char* collector;
        const char* options;
        int code;
        std::int64_t waitedUs;
    };
    const std::vector<Case> cases{
        {"dsr=off", ",DS100", 24, 1'000'000},
        {"dsr=off", ",DS50,CD300", 24, 3'000'000},
        {"dsr-delay=700", ",DS100", 0, 700'000},
        {"dsr=off", ",DS0,CD0", 0, 0},
    };
    for (const auto& c : cases) {
        connectCollector("", c.collector);
        const std::int64_t start = terminal.nowUs;
        EXPECT_EQ(openFailure(std::string("COM1: 9600,E,7,2") + c.options), c.code)
            << c.collector << c.options;
        EXPECT_EQ(port::channelOpen(), c.code == 0);
        EXPECT_EQ(terminal.nowUs - start, c.waitedUs) << c.collector << c.options;
        port::closeAll();
    }
}

TEST_F(SerialPortTest, ShouldDriveDtrAndRtsTogetherAndReportDsrAndAByte) {
    connectCollector("AB\n");
    port::writeModemControl(port::kDtrOnly);
    EXPECT_EQ(port::readModemStatus() & (platform::kModemDsr | platform::kModemCts),
              platform::kModemDsr);
    EXPECT_EQ(port::readLineStatus() & port::kByteReady, 0);
    port::writeData(5);
    port::writeModemControl(port::kDtrAndRts);
    EXPECT_EQ(port::readModemStatus() & platform::kModemCts, platform::kModemCts);
    EXPECT_EQ(port::readLineStatus() & port::kByteReady, port::kByteReady);
    EXPECT_EQ(port::readData(), 'A');
    EXPECT_EQ(port::readLineStatus() & port::kByteReady, 0);
    EXPECT_EQ(bytes("rx"), "\x05");
    std::string lines;
    for (const auto& e : events())
        if (e.kind == "dtr" || e.kind == "rts")
            lines += e.kind + e.value + " ";
    EXPECT_EQ(lines, "dtr1 rts0 rts1 ");
}

TEST_F(SerialPortTest, ShouldEndTheWaitOnlyOnAByteOrEscThrowingOtherKeysAway) {
    connectCollector("AB\n", "stall-after=1");
    port::writeModemControl(port::kDtrOnly);
    port::writeData(5);
    port::writeModemControl(port::kDtrAndRts);
    EXPECT_EQ(port::waitForByteOrEsc(devlink::Port::Com1), port::WaitResult::ByteReady);
    port::readData();
    port::writeModemControl(port::kDtrOnly);
    port::writeModemControl(port::kDtrAndRts);

    terminal.queueKey("x", terminal.nowUs + 1'000'000);
    terminal.queueKey(key::kUp, terminal.nowUs + 2'000'000);
    terminal.queueKey(key::kEsc, terminal.nowUs + 3'000'000);
    terminal.queueKey("z", terminal.nowUs + 4'000'000);
    const std::int64_t start = terminal.nowUs;
    EXPECT_EQ(port::waitForByteOrEsc(devlink::Port::Com1), port::WaitResult::Esc);
    EXPECT_EQ(terminal.nowUs - start, 3'000'000);
    EXPECT_EQ(screen::Console::pollKey(), "") << "the wait took only the keys up to Esc";
    terminal.advanceUs(1'000'000);
    EXPECT_EQ(screen::Console::pollKey(), "z");
}

TEST_F(SerialPortTest, ShouldUseTheDeviceOfTheChosenRegisters) {
    connectCollector("", "", 2);
    ::setenv("VOKITRA_COM1", (dir() / "absent").c_str(), 1);
    params::commParameters.port = "COM2";
    useSettings();
    EXPECT_EQ(port::chosenPort(), devlink::Port::Com2);
    port::writeModemControl(port::kDtrOnly);
    EXPECT_NE(port::readModemStatus() & platform::kModemDsr, 0);

    params::commParameters.port = "COM1";
    useSettings();
    try {
        port::readModemStatus();
        ADD_FAILURE() << "COM1 has no device";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), 68);
    }
}

TEST_F(SerialPortTest, ShouldCloseTheChannelAndEveryFileAndTakeTheDeviceAgain) {
    port::closeAll(); // nothing open: nothing happens
    connectCollector("");
    port::open(std::string("COM1: 9600,E,7,2") + kClearOptions);
    auto file = platform::File::open("OUT.DAT", platform::File::Mode::WriteTruncateCreate);
    ASSERT_EQ(platform::openFileCount(), 1);
    port::closeAll();
    EXPECT_FALSE(port::channelOpen());
    EXPECT_EQ(platform::openFileCount(), 0);
    EXPECT_FALSE(file.isOpen());
    // The collector is made anew: it logs the lines it is given again.
    port::writeModemControl(port::kDtrOnly);
    port::open(std::string("COM1: 9600,E,7,2") + kClearOptions);
    int opens = 0;
    for (const auto& e : events())
        opens += e.kind == "open";
    EXPECT_EQ(opens, 2);
}

} // namespace
