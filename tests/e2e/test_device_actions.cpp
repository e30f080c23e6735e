// The device actions of the real program against the simulated collector: detection, the memory
// clear, and both uploads, checked on the screen, in the files and in the collector's log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "e2e/collector_log.h"
#include "e2e/program_case.h"
#include "e2e/screen_text.h"

namespace e2e {
namespace {

constexpr const char* kSaveToFile = "COM1 9600 E72YESYESLF \r\n";

class DeviceActions : public ProgramCase {
protected:
    std::string memory() const { return path("collector.mem").string(); }
    std::string logPath() const { return path("collector.log").string(); }
    std::pair<std::string, std::string> com1(const std::string& options = "") const {
        return {"VOKITRA_COM1", "sim:" + memory() + "?log=" + logPath() + options};
    }
    void startWithCollector(const std::string& options = "") {
        startProgram({}, {com1(options)});
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }
    std::vector<LogEvent> log() const { return readCollectorLog(logPath()); }

    static std::string records(int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += "REC" + std::to_string(100000 + i) + ",ITEM-" + std::to_string(i % 97) + "\n";
        return bytes;
    }

    // Types a file name into the dialog and presses Enter.
    void nameFile(std::string_view name) {
        ASSERT_TRUE(s.waitForText(8, "Name Of The Saving File:", 28));
        s.type(name);
        s.press(Key::Enter);
    }
};

TEST_F(DeviceActions, ShouldClearTheMemoryWithPacedCommandsAndConfirm) {
    writeFile("collector.mem", records(3));
    startWithCollector();
    s.type("4");
    ASSERT_TRUE(s.waitForRows({{1, "Establishing Communication on COM1", 23},
                               {7, "Warning!!!  Vokitra's memory will be", 0}}));
    EXPECT_NE(s.rowText(6).find('\xC9'), std::string::npos); // the warning's top border
    s.type("y");
    ASSERT_TRUE(s.waitForText(4, "Memory Cleared.  Hit any key to continue.", 1));
    EXPECT_EQ(readFile("collector.mem"), "");
    const auto events = log();
    EXPECT_EQ(loggedBytes(events, "rx"), "CLEAR\rOK\r");
    EXPECT_EQ(loggedBytes(events, "tx"), "CLEARED\r");
    // A pause of more than 0.2 s comes before every byte sent; each reply byte needs a rise of RTS.
    double previous = -1;
    bool risen = false;
    for (const auto& e : events) {
        if (e.what == "rx") {
            if (previous >= 0) {
                EXPECT_GT(e.ms - previous, 200.0) << "before byte " << e.value;
            }
            previous = e.ms;
        } else if (e.what == "rts") {
            risen = e.value == "1";
        } else if (e.what == "tx") {
            EXPECT_TRUE(risen) << "reply byte sent without a rise of RTS";
            risen = false;
        }
    }
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const LogEvent& e) { return e.what == "erased"; }));
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
}

TEST_F(DeviceActions, ShouldSendNothingWhenTheClearIsDeclined) {
    writeFile("collector.mem", records(2));
    startWithCollector();
    for (std::string_view answer : {"n", "\x1b"}) {
        s.type("4");
        ASSERT_TRUE(s.waitForText(7, "Warning!!!", 0));
        s.type("q"); // ignored
        if (answer == "\x1b")
            s.press(Key::Esc);
        else
            s.type(answer);
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }
    EXPECT_EQ(loggedBytes(log(), "rx"), "");
    EXPECT_EQ(readFile("collector.mem"), records(2));
}

TEST_F(DeviceActions, ShouldReportANotDetectedDeviceAfterFourSeconds) {
    writeFile("collector.mem", records(2));
    startWithCollector("&dsr=off");
    const int bellsBefore = s.bellCount();
    s.type("2");
    ASSERT_TRUE(s.waitForRows(
        {{1, "Establishing Communication on COM1", 23},
         {2, "════════════════════════════════════════════════════════════════════════════════",
          1}}));
    // The four seconds themselves are checked on the unit tests' virtual clock. The box has four
    // lines of text between its borders on rows 4 and 9.
    ASSERT_TRUE(s.waitForRows({{5, "Vokitra not detected", 17}, {4, "╔", 15}, {9, "╚", 15}},
                              std::chrono::seconds(15)));
    EXPECT_TRUE(s.waitFor([&](const VtermSession& t) { return t.bellCount() >= bellsBefore + 2; }));
    s.press(Key::Down); // any key
    ASSERT_TRUE(s.waitFor(
        [](const VtermSession& t) {
            return t.rowMatches({8, "Vokitra Interface Program", 25}) && t.bgAt(10, 30) == 7 &&
                   t.bgAt(11, 30) == 1;
        },
        kDefaultTimeout, "the menu with item 1 highlighted"));
    EXPECT_EQ(loggedBytes(log(), "rx"), "");
    EXPECT_FALSE(std::filesystem::exists(path("VOKITRA.DAT")) &&
                 std::filesystem::file_size(path("VOKITRA.DAT")) > 0);
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
}

TEST_F(DeviceActions, ShouldUseThePortThatCom2Names) {
    writeFile("VOKITRA.DAT", "COM2 9600 E72YESNO LF \r\n");
    writeFile("collector.mem", records(2));
    startProgram({}, {{"VOKITRA_COM1", "sim:" + memory() + "?dsr=off"},
                      {"VOKITRA_COM2", "sim:" + memory() + "?log=" + logPath()}});
    ASSERT_TRUE(s.waitForText(25, "COM2: 9600,E,7,2", 28));
    s.type("2");
    ASSERT_TRUE(s.waitForText(1, "Uploading Data", 33));
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue."));
    EXPECT_EQ(loggedBytes(log(), "tx"), records(2) + "\x04");
}

TEST_F(DeviceActions, ShouldUploadAThousandRecordsInEachMode) {
    const std::string stored = records(1000);
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithCollector();
    for (const char* mode : {"2", "3"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(logPath());
        s.type(mode);
        nameFile(mode[0] == '2' ? "auto" : "inter");
        if (mode[0] == '3') {
            ASSERT_TRUE(s.waitForText(21, "Command Keys:", 2));
            for (int i = 0; i < 10; ++i)
                s.type(std::string(100, i % 2 ? 'a' : 'A'));
        }
        ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue.",
                                      std::chrono::seconds(60)));
        EXPECT_EQ(readFile(mode[0] == '2' ? "auto.DAT" : "inter.DAT"), stored + "\x04");
        const auto events = log();
        const std::string rx = loggedBytes(events, "rx");
        ASSERT_FALSE(rx.empty());
        EXPECT_EQ(rx[0], '\x05');
        EXPECT_EQ(std::count(rx.begin(), rx.end(), '\x06'), 1000);
        EXPECT_EQ(rx.size(), 1001u);
        s.type(" ");
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }
}

// A typed é is shown as its glyph and names the file in UTF-8, whether the user's locale (the
// parameter) is UTF-8 or the program had to choose one because it was not.
class TypedFileName : public DeviceActions, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypedFileName, ShouldNameTheUploadFileByTheTypedGlyphsInUtf8) {
    const std::string stored = records(3);
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kSaveToFile);
    startProgram({}, {com1(), {"LANG", GetParam()}});
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.type("2");
    ASSERT_TRUE(s.waitForText(8, "Name Of The Saving File:", 28));
    s.type("\xC3\xA9");
    ASSERT_TRUE(s.waitForText(10, "é       .DAT", 34));
    s.press(Key::Enter);
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue."));
    EXPECT_EQ(readFile("\xC3\xA9.DAT"), stored + "\x04");
    EXPECT_FALSE(std::filesystem::exists(path("\x82.DAT")));
}

INSTANTIATE_TEST_SUITE_P(Locales, TypedFileName, ::testing::Values("C.UTF-8", "C"),
                         [](const auto& info) {
                             return std::string(info.param[1] == '.' ? "Utf8" : "C");
                         });

TEST_F(DeviceActions, ShouldShowDeviceBytesOnlyAsGlyphs) {
    std::string hostile;
    for (int b = 0; b < 256; ++b)
        if (b != '\n' && b != 4)
            hostile.push_back(static_cast<char>(b));
    hostile += "\n\x1b[2J\x1b]0;owned\x07\x1b[31mRED\x1b[?1049l\x1bP+q\x1b\\\n";
    writeFile("collector.mem", hostile);
    startWithCollector();
    const std::size_t before = s.output().size();
    s.type("2");
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue."));
    const std::string written = s.output().substr(before);
    EXPECT_EQ(written.find("owned\x07"), std::string::npos);
    EXPECT_EQ(written.find("\x1b]"), std::string::npos);
    EXPECT_EQ(written.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(written.find("\x1bP"), std::string::npos);
    // The escape shows as its glyph, followed by the rest of the sequence as plain text.
    bool shown = false;
    for (int r = 4; r <= 18; ++r)
        shown = shown || s.rowText(r).find("\x1b[2J\x1b]0;owned") != std::string::npos;
    EXPECT_TRUE(shown) << s.dump();
    EXPECT_TRUE(s.altScreen());
}

TEST_F(DeviceActions, ShouldReportAnAbsentAndARefusedPortThroughTheErrorHandler) {
    // A real serial device held by another program: a pseudo-terminal with a live lock file.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::filesystem::create_symlink(::ptsname(master), path("ttyVK0"));
    writeFile("LCK..ttyVK0", std::to_string(::getpid()) + "\n");
    struct Case {
        std::string device;
        const char* message;
    };
    const std::vector<Case> cases{{path("no-such-tty").string(), "DOS error # 68 has occured."},
                                  {path("ttyVK0").string(), "DOS error # 70 has occured."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        VtermSession t;
        t.start(programOptions(
            {}, {{"VOKITRA_COM1", c.device}, {"VOKITRA_LOCK_DIR", path("").string()}}));
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        t.type("4");
        ASSERT_TRUE(t.waitForRows({{5, c.message, 17}, {8, "╚", 15}}));
        t.type(" ");
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitStatus(), 0);
    }
    ::close(master);
}

TEST_F(DeviceActions, ShouldReportAMissingDirectoryAs76) {
    writeFile("collector.mem", records(2));
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithCollector();
    s.type("2");
    nameFile("no/x");
    ASSERT_TRUE(s.waitForText(5, "Error #76 (Path not found).", 0));
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
}

TEST_F(DeviceActions, ShouldReportAFullDiskAndKeepEveryByteThatFit) {
    std::filesystem::create_directory(path("t"));
    if (::mount("tmpfs", path("t").c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    struct Unmount {
        std::string where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{path("t").string()};
    const std::string stored = records(2000); // far more than 16 KiB
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithCollector();
    s.type("2");
    nameFile("t/o");
    // The four-line message: borders on rows 4 and 9.
    ASSERT_TRUE(
        s.waitForRows({{5, "Error #61 (Disk Full).", 0}, {9, "╚", 15}}, std::chrono::seconds(30)));
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    const std::string kept = readFile("t/o.DAT");
    ASSERT_GT(kept.size(), 8000u);
    EXPECT_EQ(kept, stored.substr(0, kept.size()));
    EXPECT_EQ(loggedBytes(log(), "tx").substr(0, kept.size()), kept);
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
}

TEST_F(DeviceActions, ShouldKeepTheBytesReceivedWhenTerminatedMidUpload) {
    const std::string stored = records(400);
    writeFile("collector.mem", stored);
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithCollector("&realtime=1");
    s.type("2");
    nameFile("part");
    ASSERT_TRUE(s.waitForText(1, "Uploading Data", 33));
    ASSERT_TRUE(s.waitFor([&](const VtermSession&) { return readFile("part.DAT").size() > 500; }));
    s.kill(SIGTERM);
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.exitSignal(), SIGTERM);
    EXPECT_FALSE(s.altScreen());
    EXPECT_TRUE(s.cursor().visible);
    const std::string kept = readFile("part.DAT");
    const std::string sent = loggedBytes(log(), "tx");
    ASSERT_LT(kept.size(), stored.size());
    EXPECT_EQ(kept, stored.substr(0, kept.size()));
    // Every byte that reached the program is in the file; at most the one in flight is not.
    EXPECT_GE(kept.size() + 1, sent.size());
}

} // namespace
} // namespace e2e
