// The device actions of the real program against the simulated collector: detection, the memory
// clear, and both uploads, checked on the screen, in the files and in the collector's log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "e2e/device_case.h"
#include "e2e/screen_text.h"
#include "preload/lines_file.h"
#include "support/fake_modem_preload.h"

namespace e2e {
namespace {

constexpr const char* kSaveToFile = "COM1 9600 E72YESYESLF \r\n";
constexpr const char* kSaveToFileAt300 = "COM1 300  E72YESYESLF \r\n";

// A byte wait may be left once the device has been silent for a second at these speeds.
constexpr std::chrono::milliseconds kStallTime{1000};
constexpr const char* kInterrupted = "Program interrupted. Press any key to go to the";
constexpr const char* kDisconnected = "Vokitra got disconnected; check your connection.";

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class DeviceActions : public DeviceCase {
protected:
    std::pair<std::string, std::string> com1(const std::string& options = "") const {
        return {"VOKITRA_COM1", "sim:" + memory() + "?log=" + logPath() + options};
    }
    void startWithCollector(const std::string& options = "") {
        startProgram({}, {com1(options)});
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }
    // Waits until the device has sent count bytes.
    ::testing::AssertionResult waitForSentBytes(std::size_t count) {
        return s.waitFor(
            [&](const VtermSession&) { return loggedBytes(log(), "tx").size() >= count; },
            kDefaultTimeout, std::to_string(count) + " bytes sent");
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
        // The menu's title on row 8 may still stand beside a warning half drawn; the next 4
        // must come only once the warning has gone, or it would be typed ahead of it.
        ASSERT_TRUE(s.waitFor(
            [](const VtermSession& t) {
                return t.rowMatches({8, "Vokitra Interface Program", 0}) &&
                       !t.rowMatches({7, "Warning!!!", 0});
            },
            kDefaultTimeout, "the menu without the warning"));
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
    const std::string told = "vokitra: COM1: no collector answered (no DSR within 4 s)\r\n";
    ASSERT_GE(s.output().size(), told.size());
    EXPECT_EQ(s.output().substr(s.output().size() - told.size()), told);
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
    writeFile("collector.mem", records(1000));
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithCollector();
    uploadInEachMode(1000, std::chrono::seconds(60));
}

// A typed é names the file in UTF-8, whether the user's locale (the parameter) is UTF-8 or the
// program had to choose one because it was not. It is shown as its glyph, or as its nearest
// ASCII where the terminal is not UTF-8.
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
    const bool utf8 = std::string_view(GetParam()).ends_with("UTF-8");
    ASSERT_TRUE(s.waitForText(10, utf8 ? "é       .DAT" : "e       .DAT", 34));
    s.press(Key::Enter);
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue."));
    EXPECT_EQ(readFile("\xC3\xA9.DAT"), stored + "\x04");
    EXPECT_FALSE(std::filesystem::exists(path("\x82.DAT")));
}

INSTANTIATE_TEST_SUITE_P(Locales, TypedFileName, ::testing::Values("C.UTF-8", "C"),
                         [](const auto& locale) {
                             return std::string(locale.param[1] == '.' ? "Utf8" : "C");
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

// Each box shows the code alone; once the terminal is given back, standard error tells each
// error's reason, one line an error, a repeated one counted.
TEST_F(DeviceActions, ShouldReportAnAbsentAndARefusedPortThroughTheErrorHandler) {
    // A real serial device held by another program: a pseudo-terminal with a live lock file.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::filesystem::create_symlink(::ptsname(master), path("ttyVK0"));
    writeFile("LCK..ttyVK0", std::to_string(::getpid()) + "\n");
    // A machine whose first port is the kernel's console, in a folder of the case's own: the
    // built-in default is looked for there, and refused before it is opened.
    std::filesystem::create_directories(path("sys/class/tty/console"));
    writeFile("sys/class/tty/console/active", "tty0 ttyS0\n");
    struct Case {
        std::optional<std::string> device; // VOKITRA_COM1; unset for the built-in default
        const char* message;
        const char* logged; // what the diagnostics log says of it
        int times;          // the action chosen so many times
        std::string told;   // on standard error at the end
    };
    // A variable set but empty names no device: error 68, never the built-in default.
    const std::vector<Case> cases{
        {path("no-such-tty").string(), "DOS error # 68 has occured.", "no-such-tty", 2,
         "vokitra: COM1: DOS error 68: " + path("no-such-tty").string() +
             ": No such file or directory (2 times)"},
        {"", "DOS error # 68 has occured.", "names no device", 1,
         "vokitra: COM1: DOS error 68: VOKITRA_COM1 is set but names no device"},
        {path("ttyVK0").string(), "DOS error # 70 has occured.", "ttyVK0", 1,
         "vokitra: COM1: DOS error 70: " + path("ttyVK0").string() + " is in use by process " +
             std::to_string(::getpid()) + " (" + path("").string() + "/LCK..ttyVK0)"},
        {std::nullopt, "DOS error # 68 has occured.", "system console", 1,
         "vokitra: COM1: DOS error 68: " + path("dev/ttyS0").string() +
             " is the system console; name the collector's port with --com1 DEV or "
             "VOKITRA_COM1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.value_or("(the default)"));
        VtermSession t;
        std::filesystem::remove(path("diagnostics.log"));
        StartOptions options =
            programOptions({}, {{"VOKITRA_LOCK_DIR", path("").string()},
                                {"VOKITRA_LOG", path("diagnostics.log").string()},
                                {"VOKITRA_SYSFS", path("sys").string()},
                                {"VOKITRA_DEV", path("dev").string()}});
        if (c.device)
            options.env.emplace_back("VOKITRA_COM1", *c.device);
        else
            options.unsetEnv.emplace_back("VOKITRA_COM1");
        t.start(options);
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        for (int i = 0; i < c.times; ++i) {
            t.type("4");
            ASSERT_TRUE(t.waitForRows({{5, c.message, 17}, {8, "╚", 15}}));
            t.type(" ");
            ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program"));
        }
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitStatus(), 0);
        EXPECT_NE(readFile("diagnostics.log").find(c.logged), std::string::npos)
            << readFile("diagnostics.log");
        // After the terminal's own screen is back, and the only line there.
        const std::string& out = t.output();
        const std::size_t told = out.find(c.told + "\r\n");
        ASSERT_NE(told, std::string::npos) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
        EXPECT_GT(told, out.rfind("\x1b[?1049l"));
        EXPECT_EQ(out.substr(told), c.told + "\r\n");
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
    // Every byte the device sent is in the file, the one on the line when the signal came too.
    EXPECT_EQ(kept.size(), sent.size());
}

// A wait for a device that has gone silent is left with Esc whatever keys were typed before it,
// within the stall time of the Esc.
TEST_F(DeviceActions, ShouldLeaveAWaitForASilentDeviceWithEscBehindOtherKeys) {
    struct Case {
        const char* name;
        const char* item;
        std::string before; // typed just before the Esc
        const char* keyName;
        std::string sent; // by the program, in the end
    };
    const std::vector<Case> cases{
        {"interactive upload", "3", "\x1b[B", "Down", "\x05\x18"},
        {"interactive upload", "3", "E", "E", "\x05\x18"},
        {"memory clear", "4", "x", "x", "CLEAR\r"},
    };
    writeFile("collector.mem", records(2));
    writeFile("VOKITRA.DAT", kSaveToFile);
    // Three bytes, then nothing while DSR stays on.
    startWithCollector("&stall-after=3");
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.keyName + " then Esc");
        const bool upload = c.item[0] == '3';
        const std::string file = "stall" + std::to_string(++run);
        std::filesystem::remove(logPath());
        s.type(c.item);
        if (upload) {
            nameFile(file);
        } else {
            ASSERT_TRUE(s.waitForText(7, "Warning!!!", 0));
            s.type("y");
        }
        ASSERT_TRUE(waitForSentBytes(3));
        if (upload) {
            ASSERT_TRUE(s.waitForText(4, "REC", 1));
        }
        s.type(c.before);
        const auto esc = Clock::now();
        s.press(Key::Esc);
        ASSERT_TRUE(waitForScreenText(kInterrupted, std::chrono::seconds(15)));
        const double ms = msSince(esc);
        std::printf("figure: %s, %s then Esc: the interrupted message %.0f ms after the Esc "
                    "(stall time %lld ms)\n",
                    c.name, c.keyName, ms, static_cast<long long>(kStallTime.count()));
        EXPECT_LE(ms, static_cast<double>(kStallTime.count()) + 200.0);
        EXPECT_EQ(loggedBytes(log(), "rx"), c.sent);
        EXPECT_EQ(readFile("collector.mem"), records(2));
        if (upload) {
            EXPECT_EQ(readFile(file + ".DAT"), records(2).substr(0, 3));
        }
        s.type(" ");
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }
}

TEST_F(DeviceActions, ShouldSaveTheWholeRecordWhenEscComesWhileItArrives) {
    // 36 bytes at 300 baud take 1.32 s on the line.
    const std::string record = "REC100042,ITEM-0042,QTY-0003,BIN-07\n";
    ASSERT_EQ(record.size(), 36u);
    writeFile("collector.mem", record + "REC100043,ITEM-0043,QTY-0001,BIN-02\n");
    writeFile("VOKITRA.DAT", kSaveToFileAt300);
    startWithCollector("&realtime=1");
    s.type("3");
    nameFile("rec");
    ASSERT_TRUE(waitForSentBytes(1));
    const auto firstByte = Clock::now();
    // About half a second into the record.
    ASSERT_TRUE(s.waitFor([&](const VtermSession&) { return readFile("rec.DAT").size() >= 14; }));
    const double escAtMs = msSince(firstByte);
    const std::size_t savedAtEsc = readFile("rec.DAT").size();
    s.press(Key::Esc);
    ASSERT_TRUE(waitForScreenText(kInterrupted));
    std::printf("figure: Esc %.0f ms after the first byte was seen, with %zu of 36 bytes saved; "
                "the file then held %zu bytes\n",
                escAtMs, savedAtEsc, readFile("rec.DAT").size());
    EXPECT_LT(savedAtEsc, record.size()) << "the Esc came while the record arrived";
    EXPECT_EQ(readFile("rec.DAT"), record);
    const auto events = log();
    EXPECT_EQ(loggedBytes(events, "tx"), record) << "every byte sent was read";
    EXPECT_EQ(loggedBytes(events, "rx"), "\x05\x18");
    std::string order;
    for (const auto& e : events)
        if ((e.what == "tx" && e.value == "0A") || (e.what == "rx" && e.value == "18"))
            order += e.what + " " + e.value + ";";
    EXPECT_EQ(order, "tx 0A;rx 18;") << "CAN only after the terminator";
}

TEST_F(DeviceActions, ShouldEndDisconnectedWhenTheCableIsPulledDuringAnInteractiveUpload) {
    writeFile("collector.mem", records(2));
    writeFile("VOKITRA.DAT", kSaveToFile);
    startWithCollector("&drop-dsr-after=3");
    s.type("3");
    nameFile("cut");
    ASSERT_TRUE(s.waitForText(4, "REC", 1));
    const auto seen = Clock::now();
    ASSERT_TRUE(waitForScreenText(kDisconnected, std::chrono::seconds(15)));
    std::printf("figure: pulled cable, the disconnected message %.0f ms after the last byte "
                "showed\n",
                msSince(seen));
    const auto events = log();
    EXPECT_EQ(loggedBytes(events, "rx"), "\x05");
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const LogEvent& e) { return e.what == "dsr" && e.value == "0"; }));
    EXPECT_EQ(readFile("cut.DAT"), records(2).substr(0, 3));
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
}

TEST_F(DeviceActions, ShouldKeepTheMemoryWhenTheClearIsConfirmedBeforeTheWarningShows) {
    writeFile("collector.mem", records(2));
    startWithCollector("&dsr-delay=2000");
    s.type("4y");
    ASSERT_TRUE(s.waitForText(7, "Warning!!!", 0));
    ASSERT_TRUE(s.waitForText(1, "Establishing Communication on COM1", 23));
    EXPECT_EQ(loggedBytes(log(), "rx"), "");
    // The warning still waits: its N takes the menu back, and nothing was sent.
    s.type("n");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    EXPECT_EQ(loggedBytes(log(), "rx"), "");
    EXPECT_EQ(readFile("collector.mem"), records(2));
}

// A real serial device whose DSR goes: a pseudo-terminal, with modem lines the preloaded stand-in
// answers from a file. The device can only be asked for DSR, so the wait looks at it now and then.
TEST_F(DeviceActions, ShouldEndDisconnectedWhenDsrGoesOnARealDeviceDuringAnInteractiveUpload) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string lines = path("lines").string();
    const auto setLines = [&](int bits) { fake_modem::setInputLines(lines.c_str(), bits); };
    setLines(TIOCM_DSR | TIOCM_CTS);
    writeFile("VOKITRA.DAT", kSaveToFile);
    startProgram({}, {{"VOKITRA_COM1", ::ptsname(master)},
                      {"VOKITRA_LOCK_DIR", path("").string()},
                      {"LD_PRELOAD", testing_support::fakeModemPreload(VOKITRA_FAKE_MODEM_LIBRARY)},
                      {"VOKITRA_FAKE_MODEM", lines}});
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.type("3");
    nameFile("real");
    // The device answers the ENQ with three bytes, then its cable is pulled.
    ASSERT_TRUE(s.waitFor(
        [&](const VtermSession&) {
            pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
            std::array<char, 16> bytes{};
            return ::poll(&ready, 1, 0) == 1 && ::read(master, bytes.data(), bytes.size()) > 0 &&
                   bytes[0] == '\x05';
        },
        kDefaultTimeout, "the ENQ"));
    ASSERT_EQ(::write(master, "REC", 3), 3);
    ASSERT_TRUE(s.waitForText(4, "REC", 1));
    setLines(TIOCM_CTS);
    const auto pulled = Clock::now();
    ASSERT_TRUE(waitForScreenText(kDisconnected, std::chrono::seconds(15)));
    const double ms = msSince(pulled);
    std::printf("figure: real device, the disconnected message %.0f ms after DSR went (stall time "
                "%lld ms)\n",
                ms, static_cast<long long>(kStallTime.count()));
    EXPECT_LE(ms, static_cast<double>(kStallTime.count()) + 200.0);
    EXPECT_EQ(readFile("real.DAT"), "REC");
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    ::close(master);
}

} // namespace
} // namespace e2e
