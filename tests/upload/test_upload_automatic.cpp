// The automatic upload: ENQ, an ACK per record terminator, EOT, the echo and the file, and the
// disconnected, interrupted and failing endings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "link/device_endings.h"
#include "platform/platform_error.h"
#include "screen/console.h"
#include "shell/menu_actions.h"
#include "shell/screen_observer.h"
#include "support/small_tmpfs.h"
#include "upload/upload_automatic.h"
#include "upload/upload_session.h"
#include "upload_test_fixture.h"

namespace {

using testing_support::colours;
using testing_support::numberedRecords;
using testing_support::rowText;
using testing_support::ScriptExhausted;
using upload_tests::kAlertTone;
using upload_tests::kEndText;
namespace key = testing_support::key;

// Fills the text with blanks to the 80 columns of a screen row, so a comparison also proves that
// nothing else stands to the right of it.
std::string padded(std::string_view text) {
    std::string row(text);
    row.resize(80, ' ');
    return row;
}

class UploadAutomaticTest : public upload_tests::UploadTest {};

TEST_F(UploadAutomaticTest, ShouldSaveEveryRecordAndTheEotAckingEachRecord) {
    const std::string records = numberedRecords(1000);
    connectCollector(records);
    // This key answers the end text; without it the upload would end in ScriptExhausted.
    terminal.queueKey(" ");
    uploadAutomatic();
    EXPECT_EQ(output(), records + "\x04");
    // The log is kept from the device's side: "rx" is what it received, one ENQ (0x05) and then an
    // ACK (0x06) for each record, and "tx" is what it sent.
    EXPECT_EQ(bytes("rx"), "\x05" + std::string(1000, '\x06'));
    EXPECT_EQ(bytes("tx"), records + "\x04");
    EXPECT_EQ(memory(), records) << "an upload leaves the memory alone";
    EXPECT_FALSE(terminal.keysLeft());
    // The echo scrolled inside rows 4 to 18; the end text follows an empty line.
    EXPECT_EQ(rowText(1), padded(std::string(32, ' ') + "Uploading Data"));
    EXPECT_EQ(rowText(2), std::string(80, '\xCD'));
    EXPECT_EQ(rowText(15), padded("REC1000"));
    EXPECT_EQ(rowText(16), padded("\x04"));
    EXPECT_EQ(rowText(17), padded(kEndText));
    EXPECT_EQ(rowText(18), padded(""));
    EXPECT_EQ(rowText(19), padded(""));
    EXPECT_EQ(colours(17, 1), (std::pair{7, 0}));
    expectNothingOpen();
}

TEST_F(UploadAutomaticTest, ShouldRunTheProtocolAsTheSettingsSay) {
    // One run: what the device holds, the options it is started with, three settings, and then the
    // bytes it must receive and the first two rows of the echo area.
    struct Case {
        const char* name;
        std::string memory;
        const char* collector;
        const char* terminatorSetting;
        const char* displaySetting;
        const char* saveSetting;
        std::string sent;
        std::string row4;
        std::string row5;
    };
    // In the CR row the device sends four control bytes, but only the two CRs are acknowledged,
    // hence two ACKs. The last row shows that the protocol runs the same with echo and file off;
    // the end text then stands on row 5 below an empty row.
    const std::vector<Case> cases{
        {"empty device", "", "", "LF", "YES", "YES", "\x05", "\x04", kEndText},
        {"CR with CR LF records", "AB\r\nCD\r\n", "term=CR", "CR", "YES", "YES", "\x05\x06\x06",
         "AB", ""},
        {"nothing shown or saved", "AB\nCD\n", "", "LF", "NO", "NO", "\x05\x06\x06", "", kEndText},
    };
    for (const auto& c : cases) {
        connectCollector(c.memory, c.collector);
        terminator(c.terminatorSetting);
        display(c.displaySetting);
        save(c.saveSetting);
        // A file left by the row before would make the check for a missing file fail when saving
        // is off.
        std::filesystem::remove(dir() / "OUT.DAT");
        terminal.queueKey(" ");
        uploadAutomatic();
        EXPECT_EQ(bytes("rx"), c.sent) << c.name;
        if (std::string(c.saveSetting) == "YES")
            EXPECT_EQ(output(), c.memory + "\x04") << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(dir() / "OUT.DAT")) << c.name;
        EXPECT_EQ(rowText(4), padded(c.row4)) << c.name << "\n" << screenDump();
        EXPECT_EQ(rowText(5), padded(c.row5)) << c.name << "\n" << screenDump();
        expectNothingOpen();
        backToMenu();
    }
}

TEST_F(UploadAutomaticTest, ShouldEndDisconnectedAtTheFirstDataByteAfterDsrDrops) {
    // DSR goes with the 10th byte sent: the C of the second record.
    connectCollector("ABCDEF\nABCDEF\n", "drop-dsr-after=10");
    EXPECT_THROW(uploadAutomatic(), ScriptExhausted);
    // The tenth byte is still saved: seven for "ABCDEF" with its terminator, then A, B and C. The
    // message that follows waits for a key that is not queued, hence the throw.
    EXPECT_EQ(output(), "ABCDEF\nABC");
    EXPECT_EQ(bytes("rx"), "\x05\x06");
    EXPECT_NE(screenText().find("Vokitra got disconnected; check your connection."),
              std::string::npos)
        << screenDump();
    EXPECT_EQ(terminal.tones, kAlertTone);

    backToMenu();
    connectCollector("ABCDEF\nABCDEF\n", "drop-dsr-after=7");
    // Esc is due at 30 seconds on the scripted clock, long after the device has gone quiet; the
    // space then answers the interrupted message.
    terminal.queueKey(key::kEsc, 30'000'000);
    terminal.queueKey(" ");
    uploadAutomatic();
    // Lost right after a terminator: the ACK still goes, and no data byte comes to show the
    // loss, so the wait lasts until Esc.
    EXPECT_EQ(bytes("rx"), "\x05\x06");
    EXPECT_EQ(output(), "ABCDEF\n");
    EXPECT_EQ(screenText().find("interrupted"), std::string::npos) << "the box is removed";
    expectNothingOpen();
}

TEST_F(UploadAutomaticTest, ShouldEndInterruptedOnEscWhileTheDeviceIsSilent) {
    connectCollector("ABCDEF\nABCDEF\n", "stall-after=9");
    // The x at 30 seconds must not end the wait; Esc ten seconds later does.
    terminal.queueKey("x", 30'000'000);
    terminal.queueKey(key::kEsc, 40'000'000);
    EXPECT_THROW(uploadAutomatic(), ScriptExhausted);
    EXPECT_EQ(output(), "ABCDEF\nAB");
    // Unlike the interactive upload, this one sends no CAN (0x18) on Esc.
    EXPECT_EQ(bytes("rx"), "\x05\x06") << "the device receives nothing more";
    EXPECT_NE(screenText().find("Program interrupted. Press any key to go to the"),
              std::string::npos)
        << screenDump();
    EXPECT_EQ(terminal.tones, kAlertTone);
    expectNothingOpen();
}

TEST_F(UploadAutomaticTest, ShouldGiveUpSilentlyOnceTheDeviceIsSilentForTheAllowedTime) {
    // The full screen's observer, counting the bytes kept as a progress report would.
    struct CountingObserver : shell::ScreenObserver {
        using ScreenObserver::ScreenObserver;
        // Called for a byte kept, so the total must agree with program.uploadTally.bytes.
        void byteKept() override { ++kept; }
        int kept = 0;
    } observer(console);
    const int& kept = observer.kept;
    program.link.silenceLimitUs = 5'000'000;
    connectCollector("ABCDEF\nABCDEF\n", "stall-after=9");
    const std::int64_t before = terminal.nowUs;
    // no key: no message waits for one
    ASSERT_NO_THROW(shell::runUploadAction(program, shell::UploadMode::Automatic, observer));
    // The scripted clock allows an exact comparison: the whole run lasts as long as the allowed
    // silence, five seconds.
    EXPECT_EQ(terminal.nowUs - before, 5'000'000);
    EXPECT_EQ(program.link.ending, devlink::DeviceEnding::Silent);
    EXPECT_EQ(output(), "ABCDEF\nAB");
    EXPECT_EQ(bytes("rx"), "\x05\x06");
    // Nine bytes are the seven of the first record and "AB" of the second. Only the first has its
    // terminator, so one record is counted.
    EXPECT_EQ(program.uploadTally.bytes, 9);
    EXPECT_EQ(program.uploadTally.records, 1);
    EXPECT_EQ(kept, 9);
    EXPECT_TRUE(terminal.tones.empty());
    expectNothingOpen();

    // Bytes that keep coming, however slowly, never count as silence.
    backToMenu();
    connectCollector("ABCDEF\nABCDEF\n", "realtime=1");
    settings.baudRate = "300";
    useSettings();
    // The limit holds between bytes and not for the upload as a whole: the fourteen data bytes and
    // the EOT together take far longer than 40 ms, yet the upload completes.
    program.link.silenceLimitUs = 40'000;                // longer than one character at 300 baud
    terminal.queueKey(" ", terminal.nowUs + 10'000'000); // after the upload: for the end text
    uploadAutomatic();
    EXPECT_EQ(program.link.ending, devlink::DeviceEnding::Complete);
    EXPECT_EQ(output(), "ABCDEF\nABCDEF\n\x04");
    // The record counted in the first upload is not carried over, or this would be 3.
    EXPECT_EQ(program.uploadTally.records, 2);
}

TEST_F(UploadAutomaticTest, ShouldReportAFullDiskAtTheByteThatDidNotFit) {
    connectCollector(numberedRecords(10));
    // On Linux every write to /dev/full fails for lack of space, so the error comes without
    // filling a real disk.
    save("YES", "/dev/full");
    try {
        uploadAutomatic();
        // ADD_FAILURE lets the test go on, so the check for open files still runs.
        ADD_FAILURE() << "no error";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), 61);
    }
    EXPECT_EQ(platform::openFileCount(), 0);
}

TEST_F(UploadAutomaticTest, ShouldKeepEveryByteThatFitOnAFullDisk) {
    // The records must be longer than these 4096 bytes, or the disk would not fill. Mounting needs
    // rights that a test machine may not give, hence the skip.
    testing_support::SmallTmpfs disk(dir(), 4096);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    const std::string records = numberedRecords(1000);
    connectCollector(records);
    save("YES", (disk.path() / "OUT.DAT").string());
    try {
        uploadAutomatic();
        ADD_FAILURE() << "no error";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), 61);
    }
    EXPECT_EQ(platform::openFileCount(), 0);
    // The file must hold an unbroken beginning of the data, up to the last byte that fitted.
    EXPECT_EQ(readFile(disk.path() / "OUT.DAT"), records.substr(0, 4096));
}

TEST_F(UploadAutomaticTest, ShouldFailWith64WhenTheChannelRefusesTheSettings) {
    connectCollector("AB\n");
    // With eight data bits the channel cannot be opened, so the upload fails before the ENQ and
    // the device receives nothing.
    settings.dataBits = "8";
    useSettings();
    try {
        uploadAutomatic();
        ADD_FAILURE() << "no error";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.code(), 64);
    }
    EXPECT_EQ(platform::openFileCount(), 0);
    EXPECT_EQ(bytes("rx"), "");
    // The file was made before the channel was opened, and stays.
    EXPECT_TRUE(std::filesystem::exists(dir() / "OUT.DAT"));
}

} // namespace
