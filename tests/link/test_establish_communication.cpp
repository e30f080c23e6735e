// Finding the device: the banner, DTR, and the wait for DSR under the four-second timer.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "link/detection_timer.h"
#include "link/establish_communication.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/files.h"
#include "screen/console.h"
#include "support/collector_fixture.h"

namespace {

using testing_support::CollectorTest;
using testing_support::colours;
using testing_support::rowText;

// Elapsed time is read from the scripted terminal's own clock, so waits are compared to the exact
// microsecond with no tolerance.
class EstablishCommunicationTest : public CollectorTest {};

TEST_F(EstablishCommunicationTest, ShouldReturnOnceDsrComesWithinFourSeconds) {
    struct Case {
        const char* collector;
        std::int64_t waitedUs;
    };
    // With DSR up from the start no time may pass at all. A delay of 3990 ms is 10 ms inside the
    // limit, and the wait has to end at that moment, not at the limit.
    for (const Case& c : {Case{"", 0}, Case{"dsr-delay=3990", 3'990'000}}) {
        connectCollector("", c.collector);
        const std::int64_t start = terminal.nowUs;
        establishCommunication();
        EXPECT_EQ(terminal.nowUs - start, c.waitedUs) << c.collector;
        EXPECT_FALSE(program.link.detection.armed) << c.collector;
        EXPECT_NE(program.link.port.readModemStatus() & ports::kModemDsr, 0) << c.collector;
        // Detection works through the modem registers alone, so success leaves no channel open.
        EXPECT_FALSE(program.link.port.channelOpen()) << c.collector;
        program.link.port.closeAll();
    }
    // DTR on and RTS off, by one write.
    const auto log = events();
    // A shorter log stops the test here, because the next check indexes entries 0 and 1.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].kind + log[0].value + log[1].kind + log[1].value, "dtr1rts0");
}

TEST_F(EstablishCommunicationTest, ShouldTimeOutAfterFourSecondsWithoutDsrLeavingNothingOpen) {
    connectCollector("", "dsr=off");
    const std::int64_t start = terminal.nowUs;
    EXPECT_THROW(establishCommunication(), devlink::DetectionTimeout);
    EXPECT_EQ(terminal.nowUs - start, devlink::kDetectionTimeoutUs);
    EXPECT_FALSE(program.link.port.channelOpen());
    EXPECT_EQ(platform::openFileCount(), 0);
    // The folder may hold nothing but the collector's two files, so a detection that fails must
    // leave no file of its own behind. A set makes the check independent of the listing order.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"memory.bin", "collector.log"}));
}

TEST_F(EstablishCommunicationTest, ShouldEndTheTimerNoLaterThanACallerWaitingForTheDeviceSays) {
    struct Case {
        std::int64_t latestInUs; // from the start; -1 for none
        std::int64_t waitedUs;
    };
    // The earlier of the two limits wins: 1.5 s cuts the wait short, 9 s lies beyond the timer's
    // own limit and changes nothing, and -1 sets no limit.
    for (const Case& c : {Case{1'500'000, 1'500'000}, Case{9'000'000, devlink::kDetectionTimeoutUs},
                          Case{-1, devlink::kDetectionTimeoutUs}}) {
        connectCollector("", "dsr=off");
        const std::int64_t start = terminal.nowUs;
        // The limit is a moment on the terminal's clock, not a duration, so the start is added; -1
        // has to go through unchanged to keep its meaning of no limit.
        program.link.detection.latestUs = c.latestInUs < 0 ? -1 : start + c.latestInUs;
        EXPECT_THROW(establishCommunication(), devlink::DetectionTimeout);
        EXPECT_EQ(terminal.nowUs - start, c.waitedUs) << c.latestInUs;
        program.link.port.closeAll();
    }
    program.link.detection.latestUs = -1;
}

TEST_F(EstablishCommunicationTest, ShouldDrawTheBannerNamingThePort) {
    struct Case {
        const char* port;
        int com;
    };
    for (const Case& c : {Case{"COM1", 1}, Case{"COM2", 2}}) {
        settings.port = c.port;
        useSettings();
        // The other port's device is absent: only the chosen one may be touched.
        ::setenv(c.com == 1 ? "VOKITRA_COM2" : "VOKITRA_COM1", (dir() / "absent").c_str(), 1);
        connectCollector("", "", c.com);
        // Colours unlike the banner's are set first, so the 15 on 0 found below can come only from
        // the banner code itself.
        console.setColours(4, 1);
        establishCommunication();
        const std::string banner = std::string("Establishing Communication on ") + c.port;
        // The banner text is 34 characters long, so 22 blanks before it and 24 after fill the 80
        // columns and its first letter stands in column 23.
        EXPECT_EQ(rowText(1), std::string(22, ' ') + banner + std::string(24, ' ')) << c.port;
        EXPECT_EQ(rowText(2), std::string(80, '\xCD')) << c.port;
        for (int row = 3; row <= 25; ++row)
            EXPECT_EQ(rowText(row), std::string(80, ' ')) << c.port << " row " << row;
        EXPECT_EQ(colours(1, 23), (std::pair{15, 0}));
        EXPECT_EQ(colours(25, 80), (std::pair{15, 0}));
        EXPECT_EQ(console.cursorRow(), 3);
        EXPECT_EQ(console.cursorColumn(), 1);
        EXPECT_FALSE(console.state().image.cursor.visible);
        program.link.port.closeAll();
    }
}

} // namespace
