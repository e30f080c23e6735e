// The device actions of the real program over a network serial port, to vokitra-collector in a
// process of its own: uploads, the memory clear, detection, and the ways a connection ends.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "e2e/collector_process.h"
#include "e2e/device_case.h"

namespace e2e {
namespace {

constexpr const char* kSaveToFile = "COM1 9600 E72YESYESLF \r\n";
constexpr const char* kShowOnly = "COM1 9600 E72YESNO LF \r\n";

class NetworkPort : public DeviceCase {
protected:
    // Serves the case's memory with its log and options, and starts the program on it.
    void startWithServer(const std::string& options = "") {
        server = std::make_unique<CollectorProcess>(memory() + "?log=" + logPath() + options);
        startProgram({}, {{"VOKITRA_COM1", server->device()}});
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }
    void backToMenu() {
        s.type(" ");
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }

    std::unique_ptr<CollectorProcess> server;
};

TEST_F(NetworkPort, ShouldUploadAThousandRecordsInEachModeByteForByte) {
    writeFile("collector.mem", records(1000));
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithServer();
    uploadInEachMode(1000, std::chrono::seconds(90), [](const std::vector<LogEvent>& events) {
        // The line was programmed as the settings say, once per opening of the channel.
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const LogEvent& e) {
                                    return e.what == "open" && e.value == "9600,E,7,2";
                                }),
                  1);
    });
}

TEST_F(NetworkPort, ShouldCarryEveryByteValueIncludingTheTelnetEscape) {
    // 255 is the Telnet escape: it must arrive once, however often and wherever it stands.
    std::string stored;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            if (b != '\n' && b != 4) // the terminator, and EOT that would end the upload
                stored.push_back(static_cast<char>(b));
    stored += "\xFF\xFF\xFF\n\xFF\n";
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithServer();
    s.type("2");
    nameFile("all");
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue."));
    EXPECT_EQ(readFile("all.DAT"), stored + "\x04");
    EXPECT_EQ(loggedBytes(log(), "rx"), "\x05\x06\x06");
    backToMenu();
}

TEST_F(NetworkPort, ShouldClearTheMemoryWithEveryReplyBytePacedByRts) {
    writeFile("collector.mem", records(3));
    startWithServer();
    s.type("4");
    ASSERT_TRUE(s.waitForText(7, "Warning!!!  Vokitra's memory will be", 0));
    s.type("y");
    ASSERT_TRUE(s.waitForText(4, "Memory Cleared.  Hit any key to continue.", 1));
    // The server erases on the last byte, which may still be on its way when the screen says so,
    // and logs the erase once the file is empty.
    const auto erased = [](const std::vector<LogEvent>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const LogEvent& e) { return e.what == "erased"; });
    };
    EXPECT_TRUE(s.waitFor([&](const VtermSession&) { return erased(log()); }, kDefaultTimeout,
                          "the erase in the collector's log"));
    EXPECT_EQ(readFile("collector.mem"), "");
    const auto events = log();
    EXPECT_EQ(loggedBytes(events, "rx"), "CLEAR\rOK\r");
    EXPECT_EQ(loggedBytes(events, "tx"), "CLEARED\r");
    bool risen = false;
    for (const auto& e : events) {
        if (e.what == "rts")
            risen = e.value == "1";
        if (e.what == "tx") {
            EXPECT_TRUE(risen) << "reply byte sent without a rise of RTS";
            risen = false;
        }
    }
    backToMenu();
}

TEST_F(NetworkPort, ShouldReportADeviceThatNeverRaisesDsrAsNotDetected) {
    writeFile("collector.mem", records(2));
    startWithServer("&dsr=off");
    s.type("2");
    ASSERT_TRUE(
        s.waitForRows({{5, "Vokitra not detected", 17}, {9, "╚", 15}}, std::chrono::seconds(15)));
    backToMenu();
    EXPECT_EQ(loggedBytes(log(), "rx"), "");
}

TEST_F(NetworkPort, ShouldEndDisconnectedWhenTheCableIsPulled) {
    // The cable goes with the first record's terminator: the record's prompt finds DSR off.
    const std::string stored = records(3);
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kShowOnly);
    startWithServer("&drop-dsr-after=" + std::to_string(stored.find('\n') + 1));
    s.type("3");
    ASSERT_TRUE(s.waitForText(21, "Command Keys:", 2));
    ASSERT_TRUE(waitForScreenText(stored.substr(0, stored.find('\n'))));
    s.type("a");
    ASSERT_TRUE(waitForScreenText("Vokitra got disconnected; check your connection."));
    EXPECT_EQ(loggedBytes(log(), "rx"), "\x05") << "the answer is not sent";
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
}

TEST_F(NetworkPort, ShouldReportAServerThatGoesAwayMidUploadAs57AndKeepWhatCame) {
    const std::string stored = records(400);
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithServer("&realtime=1");
    s.type("2");
    nameFile("part");
    ASSERT_TRUE(s.waitFor([&](const VtermSession&) { return readFile("part.DAT").size() > 500; }));
    server->kill();
    ASSERT_TRUE(s.waitForRows({{5, "Error #57 (Device I/O Error).", 0}}));
    const std::string kept = readFile("part.DAT");
    ASSERT_LT(kept.size(), stored.size());
    EXPECT_EQ(kept, stored.substr(0, kept.size()));
    backToMenu();
    // The next action finds nobody at the address.
    s.type("4");
    ASSERT_TRUE(s.waitForText(5, "DOS error # 68 has occured.", 17));
    backToMenu();
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitStatus(), 0);
}

TEST_F(NetworkPort, ShouldEndAStalledUploadOnEsc) {
    const std::string stored = records(5);
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kShowOnly);
    startWithServer("&stall-after=30");
    s.type("2");
    ASSERT_TRUE(waitForScreenText(stored.substr(0, 10)));
    s.press(Key::Esc);
    ASSERT_TRUE(waitForScreenText("Program interrupted. Press any key to go to the"));
    EXPECT_EQ(loggedBytes(log(), "tx"), stored.substr(0, 30));
    backToMenu();
}

} // namespace
} // namespace e2e
