// The memory clear: the warning and its keys, the paced command and answer, the reply under the
// RTS handshake, and the interrupted and disconnected endings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "link/clear_memory.h"
#include "link/device_endings.h"
#include "link/serial_port.h"
#include "platform/files.h"
#include "screen/console.h"
#include "support/collector_fixture.h"

namespace {

using testing_support::CollectorTest;
using testing_support::rowText;
using testing_support::ScriptExhausted;
namespace key = testing_support::key;

const std::string kRecords = "R1\nR2\n";
const std::vector<std::pair<int, int>> kAlertTone{{600, 1}, {32767, 1}, {600, 1}};

std::string padded(std::string_view text, int column = 1) {
    std::string row(static_cast<std::size_t>(column - 1), ' ');
    row += text;
    row.resize(80, ' ');
    return row;
}

class ClearMemoryTest : public CollectorTest {
protected:
    // Runs the clear until it waits for a key the script does not hold, with the screen as it
    // then stands.
    void runUntilKeyWait() { EXPECT_THROW(clearDeviceMemory(), ScriptExhausted); }

    // Keys pressed once the warning shows; keys typed before it are thrown away.
    void typeAtTheWarning(std::initializer_list<std::string> keys) {
        for (const auto& k : keys)
            terminal.queueKey(k, terminal.nowUs + kWarningShownUs);
    }
    static constexpr std::int64_t kWarningShownUs = 1'000'000;

    // A key typed ahead would be taken and thrown away while the reply is read.
    void queueKeyAfterTheReply(const std::string& key = " ") {
        terminal.queueKey(key, terminal.nowUs + 60'000'000);
    }

    void expectNothingOpen() const {
        EXPECT_FALSE(program.link.port.channelOpen());
        EXPECT_EQ(platform::openFileCount(), 0);
    }

    // The rows between the banner and the box's place, where the box shows its lines.
    std::string boxText(int firstRow, int lastRow) const {
        std::string text;
        for (int row = firstRow; row <= lastRow; ++row)
            text += rowText(row);
        return text;
    }
};

TEST_F(ClearMemoryTest, ShouldSendClearReadTheReplyAndAnswerOk) {
    for (const char* confirm : {"Y", "y"}) {
        connectCollector(kRecords);
        typeAtTheWarning({key::kEnter, "x", key::kDown, confirm});
        queueKeyAfterTheReply();
        clearDeviceMemory();
        EXPECT_FALSE(terminal.keysLeft());
        EXPECT_EQ(bytes("rx"), "CLEAR\rOK\r") << confirm;
        EXPECT_EQ(bytes("tx"), "CLEARED\r") << confirm;
        EXPECT_EQ(memory(), "") << confirm;
        EXPECT_EQ(rowText(1), padded("Clearing Vokitra's Memory", 27));
        EXPECT_EQ(rowText(4), padded("Memory Cleared.  Hit any key to continue."));
        expectNothingOpen();
    }
}

TEST_F(ClearMemoryTest, ShouldPaceEachSentByteAndRaiseRtsForEachReplyByte) {
    connectCollector(kRecords, "reply=OKAY");
    typeAtTheWarning({"y"});
    queueKeyAfterTheReply();
    clearDeviceMemory();
    double previous = -1;
    std::string sequence;
    for (const auto& e : events()) {
        if (e.kind == "rx") {
            if (previous >= 0) {
                EXPECT_GT(e.ms - previous, 200.0) << "byte " << e.value;
            }
            previous = e.ms;
        }
        if (e.kind == "rx" || e.kind == "tx" || e.kind == "rts")
            sequence += e.kind + ":" + e.value + " ";
    }
    // RTS raised by the opening and dropped again, the command sent with RTS off, each reply
    // byte after a rise of RTS and taken with RTS off again, then the answer.
    EXPECT_EQ(sequence, "rts:0 rts:1 rts:0 rx:43 rx:4C rx:45 rx:41 rx:52 rx:0D "
                        "rts:1 tx:4F rts:0 rts:1 tx:4B rts:0 rts:1 tx:41 rts:0 rts:1 tx:59 rts:0 "
                        "rts:1 tx:0D rts:0 rx:4F rx:4B rx:0D ");
    EXPECT_EQ(program.link.clearReply, "OKAY");
}

// The reply is kept for a caller to show, up to its CR and a length, and never examined.
TEST_F(ClearMemoryTest, ShouldKeepTheReplyBeforeItsCrWhateverItSays) {
    struct Case {
        std::string reply;
        std::string kept;
    };
    const std::string longReply(devlink::kClearReplyKept + 20, 'Z');
    for (const Case& c : {Case{"", ""}, Case{"CLEAR", "CLEAR"},
                          Case{longReply, longReply.substr(0, devlink::kClearReplyKept)}}) {
        connectCollector(kRecords, "reply=" + c.reply);
        typeAtTheWarning({"y"});
        queueKeyAfterTheReply();
        clearDeviceMemory();
        EXPECT_EQ(bytes("tx"), c.reply + "\r");
        EXPECT_EQ(bytes("rx"), "CLEAR\rOK\r");
        EXPECT_EQ(memory(), "");
        EXPECT_EQ(program.link.clearReply, c.kept);
    }
}

TEST_F(ClearMemoryTest, ShouldSendNothingWhenTheWarningIsDeclined) {
    for (const std::string& decline : {std::string("N"), std::string("n"), key::kEsc}) {
        connectCollector(kRecords);
        typeAtTheWarning({key::kF1, decline});
        clearDeviceMemory();
        EXPECT_FALSE(terminal.keysLeft());
        EXPECT_EQ(bytes("rx"), "");
        EXPECT_EQ(memory(), kRecords);
        EXPECT_EQ(rowText(6), std::string(80, ' ')) << "the warning is removed";
        EXPECT_EQ(terminal.tones, kAlertTone);
        terminal.tones.clear();
        expectNothingOpen();
        program.link.port.closeAll();
    }
}

TEST_F(ClearMemoryTest, ShouldShowTheWarningBelowTheBanner) {
    connectCollector(kRecords);
    runUntilKeyWait();
    const std::string text = boxText(7, 9);
    EXPECT_NE(text.find("Warning!!!  Vokitra's memory will be completely"), std::string::npos)
        << screenDump();
    EXPECT_NE(text.find("erased.  Hit <Y> to continue or <N> to terminate"), std::string::npos);
    EXPECT_NE(text.find("memory clear."), std::string::npos);
    EXPECT_EQ(bytes("rx"), "");
}

TEST_F(ClearMemoryTest, ShouldEndEachPauseAfterTwoTenthsOfASecondAcrossMidnight) {
    for (const double secondsBeforeMidnight : {30.0, 0.1, 0.0}) {
        terminal.midnightOffset =
            86400.0 - secondsBeforeMidnight - static_cast<double>(terminal.nowUs) / 1e6;
        const std::int64_t start = terminal.nowUs;
        devlink::pauseBeforeByte(console);
        const auto waitedUs = terminal.nowUs - start;
        EXPECT_GT(waitedUs, 200'000) << secondsBeforeMidnight;
        EXPECT_LT(waitedUs, 201'000) << secondsBeforeMidnight;
    }
}

TEST_F(ClearMemoryTest, ShouldEndInterruptedOnEscDuringTheReply) {
    struct Case {
        const char* name;
        const char* collector;
        std::vector<std::string> keys;
        std::int64_t keysAfterUs; // from the confirmation; 0: typed with it
        const char* received;
    };
    // Typed with the confirmation, Esc is seen before the first reply byte is waited for. Typed
    // while a device that keeps DSR sends nothing, it ends the wait, behind whatever keys came
    // first (the paced command takes 1.2 seconds).
    const std::vector<Case> cases{
        {"typed ahead", "", {key::kEsc}, 0, "C"},
        {"silent device", "stall-after=0", {"x", key::kEsc}, 60'000'000, ""},
        {"device silent after two bytes",
         "stall-after=2",
         {key::kDown, key::kEsc},
         1'300'000,
         "CL"},
    };
    for (const Case& c : cases) {
        connectCollector(kRecords, c.collector);
        typeAtTheWarning({"y"});
        const std::int64_t keysAtUs = terminal.nowUs + kWarningShownUs + c.keysAfterUs;
        for (const auto& k : c.keys)
            terminal.queueKey(k, keysAtUs);
        runUntilKeyWait();
        EXPECT_EQ(bytes("rx"), "CLEAR\r") << c.name;
        EXPECT_EQ(bytes("tx"), c.received) << c.name;
        EXPECT_EQ(memory(), kRecords) << c.name;
        EXPECT_NE(boxText(5, 6).find("Program interrupted. Press any key to go to the"),
                  std::string::npos)
            << c.name << "\n"
            << screenDump();
        expectNothingOpen();
        EXPECT_EQ(terminal.tones.size(), 6u) << "warning and interruption";
        terminal.tones.clear();
    }
}

TEST_F(ClearMemoryTest, ShouldThrowAwayKeysTypedBeforeTheWarningShows) {
    for (const char* ahead : {"y", "Y"}) {
        connectCollector(kRecords);
        terminal.queueKey(ahead);
        runUntilKeyWait();
        EXPECT_NE(boxText(1, 25).find("Warning!!!"), std::string::npos) << ahead << "\n"
                                                                        << screenDump();
        EXPECT_EQ(bytes("rx"), "") << ahead;
        EXPECT_EQ(memory(), kRecords) << ahead;
        terminal.tones.clear();
        program.link.port.closeAll();
    }
}

TEST_F(ClearMemoryTest, ShouldEndDisconnectedWhenDsrDropsDuringTheReply) {
    connectCollector(kRecords, "drop-dsr-after=3");
    typeAtTheWarning({"y"});
    runUntilKeyWait();
    EXPECT_EQ(bytes("rx"), "CLEAR\r");
    EXPECT_EQ(bytes("tx"), "CLE");
    EXPECT_EQ(memory(), kRecords);
    EXPECT_NE(boxText(5, 6).find("Vokitra got disconnected; check your connection."),
              std::string::npos)
        << screenDump();
    EXPECT_EQ(rowText(4, 1, 41).find("Memory Cleared"), std::string::npos);

    // After a key the box goes and every channel is closed.
    program.link.port.closeAll();
    connectCollector(kRecords, "drop-dsr-after=3");
    typeAtTheWarning({"y"});
    queueKeyAfterTheReply();
    clearDeviceMemory();
    EXPECT_FALSE(terminal.keysLeft());
    expectNothingOpen();
}

// Without a screen nobody can type Esc: a reply that stops coming ends the clear once the
// caller's silence limit has passed, with the memory kept and no OK sent.
TEST_F(ClearMemoryTest, ShouldGiveUpQuietlyOnceTheReplyStaysAwayForTheCallersLimit) {
    program.link.silenceLimitUs = 5'000'000;
    connectCollector(kRecords, "stall-after=2");
    typeAtTheWarning({"y"});
    const std::int64_t startedUs = terminal.nowUs;
    clearDeviceMemory();
    EXPECT_EQ(program.link.ending, devlink::DeviceEnding::Silent);
    EXPECT_GE(terminal.nowUs - startedUs, 5'000'000);
    EXPECT_LT(terminal.nowUs - startedUs, 8'000'000);
    EXPECT_EQ(bytes("rx"), "CLEAR\r");
    EXPECT_EQ(bytes("tx"), "CL");
    EXPECT_EQ(memory(), kRecords);
    expectNothingOpen();
}

} // namespace
