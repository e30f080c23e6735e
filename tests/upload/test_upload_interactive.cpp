// The interactive upload: the hints, the record prompt and its keys, the echo and the file, and
// the disconnected and interrupted endings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screen/console.h"
#include "upload/upload_interactive.h"
#include "upload_test_fixture.h"

namespace {

using testing_support::colours;
using testing_support::numberedRecords;
using testing_support::rowText;
using testing_support::ScriptExhausted;
using upload_tests::kAlertTone;
using upload_tests::kEndText;
namespace key = testing_support::key;

// Two records of three bytes each, so a key list needs one accepting key for R1 and one for R2.
const std::string kRecords = "R1\nR2\n";

// The column counts from 1, so column 14 puts 13 blanks before the text. The result is a full row
// of 80.
std::string padded(std::string_view text, int column = 1) {
    std::string row(static_cast<std::size_t>(column - 1), ' ');
    row += text;
    row.resize(80, ' ');
    return row;
}

class UploadInteractiveTest : public upload_tests::UploadTest {};

TEST_F(UploadInteractiveTest, ShouldSaveEveryAcceptedRecordAndTheEot) {
    const std::string records = numberedRecords(1000);
    connectCollector(records);
    // One key for each record, in both cases of the letter. All are queued before the upload
    // starts and must wait there until their own prompt takes them.
    for (int i = 0; i < 1000; ++i)
        terminal.queueKey(i % 2 == 0 ? "a" : "A");
    terminal.queueKey(" ");
    uploadInteractive();
    EXPECT_FALSE(terminal.keysLeft());
    EXPECT_EQ(output(), records + "\x04");
    EXPECT_EQ(bytes("rx"), "\x05" + std::string(1000, '\x06'));
    EXPECT_EQ(terminal.bells, 0);
    // No empty line before the end text; the hints below the echo stay.
    EXPECT_EQ(rowText(16), padded("REC1000"));
    // The echoed EOT does not end its line, so the end text follows it on the same row.
    EXPECT_EQ(rowText(17), padded("\x04" + kEndText));
    EXPECT_EQ(rowText(18), padded(""));
    EXPECT_EQ(rowText(21), padded("Command Keys:", 2));
    EXPECT_EQ(rowText(22), padded("Ack to transmit", 14));
    EXPECT_EQ(rowText(23), padded("Nak to re-transmit", 14));
    EXPECT_EQ(rowText(24), padded("End to terminate", 14));
    // The first letter of a hint is the key to type and is shown in 15, bright white, against 7
    // for the rest: column 14 holds the A of Ack, column 15 the c.
    EXPECT_EQ(colours(21, 2), (std::pair{15, 0}));
    EXPECT_EQ(colours(22, 14), (std::pair{15, 0}));
    EXPECT_EQ(colours(22, 15), (std::pair{7, 0}));
    EXPECT_EQ(colours(24, 14), (std::pair{15, 0}));
    EXPECT_EQ(colours(24, 15), (std::pair{7, 0}));
    expectNothingOpen();
}

TEST_F(UploadInteractiveTest, ShouldAnswerEachRecordByTheKeyTyped) {
    // The keys are answers to the record prompt in order. The strings sent and saved are what the
    // device receives and what the file holds at the end.
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string sent;
        std::string saved;
        int bells;
        bool interrupted;
    };
    // Traced for the first row: n and N each send NAK (0x15), so R1 comes three times and is saved
    // three times; a then accepts it and the second a accepts R2. E and Esc send CAN (0x18), but
    // the record on the screen is already in the file by then, as "R1" in the second row shows.
    const std::vector<Case> cases{
        {"NAK sends the record again",
         {"n", "N", "a", "a"},
         "\x05\x15\x15\x06\x06",
         "R1\nR1\nR1\nR2\n\x04",
         0,
         false},
        {"E ends", {"e"}, "\x05\x18", "R1\n", 0, true},
        {"upper-case E ends", {"a", "E"}, "\x05\x06\x18", "R1\nR2\n", 0, true},
        {"Esc ends", {key::kEsc}, "\x05\x18", "R1\n", 0, true},
        {"other keys beep and wait again",
         {key::kUp, key::kF1, "x", key::kEnter, "a", "a"},
         "\x05\x06\x06",
         "R1\nR2\n\x04",
         4,
         false},
    };
    for (const auto& c : cases) {
        connectCollector(kRecords);
        for (const auto& k : c.keys)
            terminal.queueKey(k);
        // Answers whichever text closes the upload, the end text or the interrupted message, so no
        // row ends in ScriptExhausted.
        terminal.queueKey(" ");
        // Bells and tones add up over the rows and have to start at zero for each.
        terminal.bells = 0;
        terminal.tones.clear();
        uploadInteractive();
        EXPECT_FALSE(terminal.keysLeft()) << c.name;
        EXPECT_EQ(bytes("rx"), c.sent) << c.name;
        EXPECT_EQ(output(), c.saved) << c.name;
        EXPECT_EQ(terminal.bells, c.bells) << c.name;
        // The empty value of the tone list stands for no alert; both branches need the same type.
        EXPECT_EQ(terminal.tones, c.interrupted ? kAlertTone : decltype(kAlertTone){}) << c.name;
        expectNothingOpen();
        backToMenu();
    }
}

TEST_F(UploadInteractiveTest, ShouldRunTheDialogueAsTheSettingsSay) {
    struct Case {
        const char* name;
        std::string memory;
        const char* displaySetting;
        const char* saveSetting;
        std::vector<std::string> keys;
        std::string row4;
    };
    const std::vector<Case> cases{
        {"empty device", "", "YES", "YES", {}, "\x04" + kEndText},
        {"nothing shown or saved", kRecords, "NO", "NO", {"a", "a"}, kEndText},
    };
    for (const auto& c : cases) {
        connectCollector(c.memory);
        display(c.displaySetting);
        save(c.saveSetting);
        std::filesystem::remove(dir() / "OUT.DAT");
        for (const auto& k : c.keys)
            terminal.queueKey(k);
        terminal.queueKey(" ");
        uploadInteractive();
        EXPECT_FALSE(terminal.keysLeft()) << c.name;
        EXPECT_EQ(rowText(4), padded(c.row4)) << c.name << "\n" << screenDump();
        EXPECT_EQ(rowText(5), padded("")) << c.name;
        // One ENQ and one answer for each record: the empty device gets 1 byte, the two records
        // get 3.
        EXPECT_EQ(bytes("rx").size(), c.keys.size() + 1) << c.name;
        if (std::string(c.saveSetting) == "YES")
            EXPECT_EQ(output(), c.memory + "\x04") << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(dir() / "OUT.DAT")) << c.name;
        expectNothingOpen();
        backToMenu();
    }
}

TEST_F(UploadInteractiveTest, ShouldEndDisconnectedAtTheRecordEndWhateverTheKey) {
    // The cable goes with the terminator: the prompt finds DSR off.
    connectCollector("ABC\nDEF\n", "drop-dsr-after=4");
    // The prompt takes this key and drops it. It does not answer the message either, since the
    // upload still ends waiting for one.
    terminal.queueKey("a");
    EXPECT_THROW(uploadInteractive(), ScriptExhausted);
    EXPECT_EQ(bytes("rx"), "\x05") << "the key is not acted on";
    EXPECT_EQ(output(), "ABC\n");
    EXPECT_NE(screenText().find("Vokitra got disconnected; check your connection."),
              std::string::npos)
        << screenDump();
    EXPECT_EQ(terminal.tones, kAlertTone);
    EXPECT_FALSE(terminal.keysLeft());
}

TEST_F(UploadInteractiveTest, ShouldSendCanOnEscWhileTheDeviceIsSilent) {
    // Keys typed before the Esc go with it, whatever they are.
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{key::kEsc}, {key::kDown, key::kEsc}, {"x", "E", key::kEsc}}) {
        connectCollector("ABC\nDEF\n", "stall-after=2");
        // The time counts from now, because the clock runs on from one turn of the loop to the
        // next.
        for (const auto& k : keys)
            terminal.queueKey(k, terminal.nowUs + 30'000'000);
        EXPECT_THROW(uploadInteractive(), ScriptExhausted);
        // Esc during the silence sends CAN at once, without waiting for the rest of the record;
        // the two bytes that came are kept.
        EXPECT_EQ(bytes("rx"), "\x05\x18") << keys.size() << " keys";
        EXPECT_EQ(output(), "AB");
        EXPECT_NE(screenText().find("Program interrupted. Press any key to go to the"),
                  std::string::npos)
            << screenDump();
        EXPECT_EQ(terminal.bells, 0) << "no key reached a prompt";
        expectNothingOpen();
        backToMenu();
    }
}

TEST_F(UploadInteractiveTest, ShouldSaveTheWholeRecordWhenEscIsTypedWhileItArrives) {
    // 36 bytes at 300 baud take 1.32 seconds on the line; the keys come 0.5 seconds in.
    settings.baudRate = "300";
    useSettings();
    const std::string record = "REC100042,ITEM-0042,QTY-0003,BIN-07\n";
    // The timing rests on this length: 36 bytes in 1.32 seconds are about 37 ms each, so keys at
    // 0.5 seconds fall well before the terminator.
    ASSERT_EQ(record.size(), 36u);
    struct Case {
        std::vector<std::string> keys;
        int bells; // for the keys the record prompt takes before the Esc
    };
    // Since bytes keep coming, the keys wait for the prompt. In the second case Down and x are
    // taken there first and beep, and then Esc ends the upload.
    for (const Case& c : {Case{{key::kEsc}, 0}, Case{{key::kDown, "x", key::kEsc}, 2}}) {
        connectCollector(record + "NEXT\n", "realtime=1");
        terminal.bells = 0;
        for (const auto& k : c.keys)
            terminal.queueKey(k, terminal.nowUs + 500'000);
        EXPECT_THROW(uploadInteractive(), ScriptExhausted);
        EXPECT_EQ(output(), record) << c.keys.size() << " keys";
        // The log stops at the first record, so the device was not asked for NEXT.
        EXPECT_EQ(bytes("tx"), record) << "every byte sent was read";
        EXPECT_EQ(bytes("rx"), "\x05\x18");
        // CAN goes only after the terminator has come.
        std::string order;
        // Picks two events from the log, the terminator sent by the device and the CAN it
        // received. A CAN sent too early would give "rx 18;tx 0A;".
        for (const auto& e : events())
            if ((e.kind == "tx" && e.value == "0A") || (e.kind == "rx" && e.value == "18"))
                order += e.kind + " " + e.value + ";";
        EXPECT_EQ(order, "tx 0A;rx 18;");
        EXPECT_EQ(terminal.bells, c.bells);
        EXPECT_NE(screenText().find("Program interrupted."), std::string::npos) << screenDump();
        backToMenu();
    }
}

TEST_F(UploadInteractiveTest, ShouldEndDisconnectedWhenTheCableIsPulledDuringARecord) {
    // Only A and B arrive, so the loss is noticed inside the record and no prompt comes up; no key
    // is queued for the message, hence the throw.
    connectCollector("ABC\nDEF\n", "drop-dsr-after=2");
    EXPECT_THROW(uploadInteractive(), ScriptExhausted);
    EXPECT_EQ(bytes("rx"), "\x05") << "no CAN: nothing is there to take it";
    EXPECT_EQ(output(), "AB");
    EXPECT_NE(screenText().find("Vokitra got disconnected; check your connection."),
              std::string::npos)
        << screenDump();
    EXPECT_EQ(terminal.tones, kAlertTone);
}

TEST_F(UploadInteractiveTest, ShouldKeepKeysTypedWhileARecordArrivesForTheNextPrompt) {
    // On the line's own time, so that the program waits for each byte with the keys buffered.
    connectCollector(kRecords, "realtime=1");
    // Each key has its turn: n repeats R1, the first a accepts the repeated R1, the second accepts
    // R2, and the space answers the end text.
    terminal.queueKeys({"n", "a", "a", " "});
    uploadInteractive();
    EXPECT_FALSE(terminal.keysLeft());
    EXPECT_EQ(bytes("rx"), "\x05\x15\x06\x06");
    EXPECT_EQ(output(), "R1\nR1\nR2\n\x04");

    // A silent device with a key typed ahead: the program sleeps until another key comes.
    backToMenu();
    connectCollector(kRecords, "realtime=1&stall-after=1");
    // Only the R of the first record arrives, so no prompt comes up for this key, and no ACK may
    // go out.
    terminal.queueKey("a");
    EXPECT_THROW(uploadInteractive(), ScriptExhausted);
    EXPECT_EQ(bytes("rx"), "\x05");
}

} // namespace
