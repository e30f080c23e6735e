// The real program's command line: the printing options without a terminal, devices named for
// one run, the colours, the diagnostics log, and its own lock files on a real device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "e2e/program_case.h"
#include "e2e/screen_text.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs the program from outside and checks what it leaves behind: exit status, output, screen,
// files and log. Options that only print go through runWithoutTerminal, which spawns the program
// with its streams on files and returns them in a PlainRun. The other tests drive it in an
// emulated terminal, waiting for each screen before they type the next key. For the lock files,
// FarSide holds the master of a pseudo-terminal and plays the device.
struct PlainRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads until end of file; a read error ends it too, with the bytes got so far.
std::string drain(int fd) {
    std::string bytes;
    std::array<char, 4096> buffer{};
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    return bytes;
}

// Runs the program with no terminal at all: standard input /dev/null, output to files.
PlainRun runWithoutTerminal(const fs::path& dir, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
    // Outside the folder, which must stay empty.
    static int runs = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps the
    // runs within one process apart.
    const std::string stem =
        "vokitra-cli-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    const fs::path outPath = fs::temp_directory_path() / (stem + ".out");
    const fs::path errPath = fs::temp_directory_path() / (stem + ".err");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // The child gets only this PATH and what the case passes, so variables set where the tests
    // run, such as VOKITRA_COM1, cannot change the result.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    environment.insert(environment.end(), env.begin(), env.end());
    // These pointers lead into the strings of environment, which must not be changed or destroyed
    // before the spawn. The same holds for words and argv.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    // posix_spawn finds the end of both lists by a null pointer.
    envp.push_back(nullptr);
    std::string binary = VOKITRA_BINARY;
    std::vector<std::string> words = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    PlainRun run;
    // The status stays -1, which no case expects, so a failed start fails the test.
    if (spawned != 0)
        return run;
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program ended by a signal has no exit status and also gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (auto [path, text] : {std::pair{outPath, &run.out}, std::pair{errPath, &run.err}}) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        *text = drain(fd);
        ::close(fd);
        // The files lie in the shared temporary folder, so each run removes its own.
        fs::remove(path);
    }
    return run;
}

class CommandLine : public ProgramCase {};

TEST_F(CommandLine, ShouldPrintAndExitWithoutATerminalAndLeaveTheFolderEmpty) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // the start of standard output
        std::string err; // standard error, exactly
    };
    // Ends the message of every usage error below, each of which exits with status 2.
    const std::string tryHelp = "Try 'vokitra --help'.\n";
    const std::vector<Case> cases{
        {{"--help"},
         0,
         "Usage:\n  vokitra [--com1 DEV] [--com2 DEV] [--log FILE] [--trace FILE] [/B]\n",
         ""},
        {{"/b", "--version"}, 0, "vokitra 2.10\n", ""},
        {{"--list-ports"}, 0, "No serial devices found.\n", ""},
        {{"--bogus"}, 2, "", "vokitra: unknown option --bogus\n" + tryHelp},
        {{"upload", "--port=COM3"},
         2,
         "",
         "vokitra: --port takes COM1 or COM2, not COM3\n" + tryHelp},
        {{"--log"}, 2, "", "vokitra: --log needs a value\n" + tryHelp},
        {{"-h"}, 0, "Usage:\n", ""},
        {{"-V"}, 0, "vokitra 2.10\n", ""},
        // Nothing is created for a misspelt command, not even the settings file.
        {{"uplaod", "-o", "x.dat"},
         2,
         "",
         "vokitra: unknown command 'uplaod'; did you mean 'upload'?\n" + tryHelp},
        {{"upload", "--clear-after"},
         2,
         "",
         "vokitra: --clear-after erases the collector's memory, so the records must be kept: "
         "name a file with -o FILE (or -o - for standard output)\n" +
             tryHelp},
        {{"upload", "--com1", "rfc2217://127.0.0.1", "-o", "x.dat"},
         2,
         "",
         "vokitra: --com1 rfc2217://127.0.0.1: not rfc2217://HOST:PORT (such as "
         "rfc2217://127.0.0.1:2217)\n" +
             tryHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // VOKITRA_LOG names a file in the folder: the printing options must not create it.
        const PlainRun run = runWithoutTerminal(path("."), c.args,
                                                {"VOKITRA_SYSFS=" + path("absent").string(),
                                                 "VOKITRA_LOG=" + path("vokitra.log").string()});
        EXPECT_EQ(run.status, c.status);
        // Compares only as many bytes as the case gives: for -h the seven of "Usage:\n", whatever
        // follows them.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(fs::is_empty(path("."))) << "the program left files behind";
    }
}

TEST_F(CommandLine, ShouldTakeTheAlternativeColoursOnlyFromTheTail) {
    struct Case {
        std::vector<std::string> args;
        int backdropFg;
    };
    // In the first case "/b" occurs only inside longer arguments, the device's path and the log's,
    // and must not count as the switch. In the second it is an argument of its own.
    const std::vector<Case> cases{
        {{"--com2", "/dev/serial/by-id/usb-x/b", "--log", path("x/by.log").string()}, 8},
        {{"-v", "/b"}, 7},
    };
    // The log path needs its folder; the name x/by.log is chosen to contain "/b".
    fs::create_directory(path("x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        VtermSession t;
        t.start(programOptions(c.args));
        ASSERT_TRUE(t.waitForText(8, "Vokitra Interface Program", 25));
        EXPECT_EQ(t.fgAt(1, 1), c.backdropFg);
        t.press(Key::Esc);
        ASSERT_TRUE(t.waitForExit());
        EXPECT_EQ(t.exitStatus(), 0);
    }
}

TEST_F(CommandLine, ShouldUploadFromTheDeviceTheCommandLineNamesAndLogTheRun) {
    // Three records of five bytes, "REC0\n" to "REC2\n", make 15 bytes. With the closing EOT that
    // is the 16 bytes the log must report.
    std::string stored;
    for (int i = 0; i < 3; ++i)
        stored += "REC" + std::to_string(i) + "\n";
    writeFile("collector.mem", stored);
    // E72 shows up in the log as E,7,2. With the second YES the program asks for a file name; the
    // lock file test below has NO there and gets no such question.
    writeFile("VOKITRA.DAT", "COM1 9600 E72YESYESLF \r\n");
    const std::string device = "sim:" + path("collector.mem").string();
    // The variable names a collector that is not there: the upload works only if it is not used.
    startProgram({"--com1", device, "--log", path("run.log").string()},
                 {{"VOKITRA_COM1", "sim:" + path("absent.mem").string()}});
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.type("2");
    ASSERT_TRUE(s.waitForText(8, "Name Of The Saving File:", 28));
    s.type("out");
    s.press(Key::Enter);
    ASSERT_TRUE(s.waitFor([](const VtermSession& t) {
        for (int r = 1; r <= t.rows(); ++r)
            if (t.rowText(r).find("End of transmission") != std::string::npos)
                return true;
        return false;
    }));
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.press(Key::Esc);
    ASSERT_TRUE(s.waitForExit());
    // The program adds .DAT to the typed name and saves the EOT (0x04) as well.
    EXPECT_EQ(readFile("out.DAT"), stored + "\x04");

    const std::string log = readFile("run.log");
    // Each text begins with the bracket that closes the log line's prefix, so the changing time
    // before it needs no match.
    for (const std::string& wanted : std::vector<std::string>{
             "] start: vokitra --com1 " + device + " --log " + path("run.log").string() + "\n",
             "] COM1: " + device + " (command line)\n",
             "] COM2: the built-in default\n",
             "] automatic upload: started\n",
             "] COM1: " + device + " taken\n",
             "] port COM1 opened: COM1: 9600,E,7,2",
             "] automatic upload: complete (EOT), 16 bytes, 3 records\n",
         })
        EXPECT_NE(log.find(wanted), std::string::npos) << wanted << "\nin\n" << log;
    // Every line starts with the local date and time.
    std::istringstream lines(log);
    // Checks the shape YYYY-MM-DD HH:MM by its separators: a dash at index 4, a space at 10 and a
    // colon at 13.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.size() > 24 && line[4] == '-' && line[10] == ' ' && line[13] == ':')
            << line;
}

// A pseudo-terminal whose slave the program opens as its device; the test is the far side.
class FarSide {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
    // O_CLOEXEC keeps the started program from inheriting the master.
    FarSide() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        std::array<char, 128> name{};
        // The order matters: the slave can be opened only once grantpt and unlockpt have succeeded
        // on the master, and the first failure skips the rest.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name.data(), name.size()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = name.data();
    }
    // A copy would close the same descriptor a second time.
    FarSide(const FarSide&) = delete;
    FarSide& operator=(const FarSide&) = delete;
    ~FarSide() { ::close(master_); }
    const std::string& slave() const { return slave_; }
    // Waits up to the default time-out for one byte from the program.
    int receive() const {
        // The byte is unsigned, so a received one gives 0 to 255 and -1 can only mean a time-out
        // or a failed read.
        pollfd entry{.fd = master_, .events = POLLIN, .revents = 0};
        unsigned char byte = 0;
        if (::poll(&entry, 1, static_cast<int>(kDefaultTimeout.count())) == 1 &&
            ::read(master_, &byte, 1) == 1)
            return byte;
        return -1;
    }
    void send(std::string_view bytes) const {
        // ASSERT_EQ needs a function returning void; a failure here leaves send() and marks the
        // test failed, but does not itself end the calling test.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int master_;
    std::string slave_;
};

TEST_F(CommandLine, ShouldHoldItsLockFilesDuringAnUploadAndRemoveThemWhenTerminated) {
    FarSide far;
    fs::create_directory(path("locks"));
    writeFile("VOKITRA.DAT", "COM1 9600 E72YESNO LF \r\n");
    startProgram({"--com1", far.slave()}, {{"VOKITRA_LOCK_DIR", path("locks").string()}});
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    s.type("2");
    // The ENQ proves that the program has opened the device and is asking for data, so the answer
    // is not sent too early.
    ASSERT_EQ(far.receive(), 0x05); // ENQ
    far.send("REC");
    // With REC on the screen and no terminator sent, the upload is still under way while the lock
    // files are examined.
    ASSERT_TRUE(s.waitFor(
        [](const VtermSession& t) { return t.rowText(4).find("REC") != std::string::npos; }));

    // For a slave /dev/pts/5 this is 5, and the two names expected are LCK..5 and LCK..pts_5.
    const std::string number = fs::path(far.slave()).filename().string();
    std::ostringstream pid;
    // The process id is padded on the left to ten characters: 1234 is written as six spaces, 1234
    // and a newline.
    pid << std::setw(10) << s.pid() << '\n';
    for (const std::string& name : {"LCK.." + number, "LCK..pts_" + number}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(path("locks/" + name)));
        EXPECT_EQ(readFile("locks/" + name), pid.str());
    }
    s.kill(SIGTERM);
    ASSERT_TRUE(s.waitForExit());
    // Dying of the signal itself, with the folder empty afterwards, shows that the program removed
    // its locks first and still reported SIGTERM to its parent.
    EXPECT_EQ(s.exitSignal(), SIGTERM);
    EXPECT_TRUE(fs::is_empty(path("locks")));
}

} // namespace
} // namespace e2e
