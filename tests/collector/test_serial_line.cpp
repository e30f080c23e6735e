// vokitra-collector on a serial line, here a pseudo-terminal's slave, with the test playing the
// PC on its master through the null-modem cable the preload keeps: the collector's presence,
// one byte for each rise of RTS and none sooner than a character time after the one before,
// the frame's data bits, its lines dropped when it is switched off, and its usage errors.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/plain_process.h"
#include "e2e/serial_collector.h"
#include "preload/lines_file.h"
#include "support/fake_modem_preload.h"
#include "support/scratch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One character at 9600 baud 7E2, the collector's default line: eleven bits.
constexpr auto kCharacterTime = std::chrono::microseconds(1146);

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::ptsname(master_);
        ASSERT_EQ(::ioctl(master_, TIOCGPTN, &number_), 0);
        fs::create_directories(dir_.path() / "cables");
        fs::create_directories(dir_.path() / "locks");
    }
    void TearDown() override {
        collector_.reset();
        ::close(master_);
    }

    void start(const std::string& memory) {
        std::ofstream(dir_.path() / "collector.mem", std::ios::binary) << memory;
        collector_.emplace(e2e::SerialCollectorSetup{
            .device = slave_,
            .target = (dir_.path() / "collector.mem").string(),
            .extraArgs = {},
            .env = {{"LD_PRELOAD", testing_support::fakeModemPreload(VOKITRA_FAKE_MODEM_LIBRARY)},
                    {"VOKITRA_FAKE_NULL_MODEM", (dir_.path() / "cables").string()},
                    {"VOKITRA_LOCK_DIR", (dir_.path() / "locks").string()}},
            .folder = dir_.path()});
    }

    fake_modem::Cable pc() const {
        return fake_modem::Cable((dir_.path() / "cables").c_str(), {number_, true});
    }
    void pcDrives(int lines) const { ASSERT_TRUE(pc().drive(TIOCMSET, lines)); }
    // The collector's lines as the PC reads them.
    int seen() const {
        fake_modem::LineWords words{};
        return pc().read(words) ? pc().seen(words) & (TIOCM_DSR | TIOCM_CD | TIOCM_CTS) : -1;
    }
    bool waitForLines(int expected) const {
        const auto end = Clock::now() + 5s;
        while (seen() != expected && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return seen() == expected;
    }
    void send(std::string_view bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string receive(std::size_t count) const {
        std::string bytes;
        const auto end = Clock::now() + 5s;
        while (bytes.size() < count && Clock::now() < end) {
            pollfd entry{.fd = master_, .events = POLLIN, .revents = 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            char buffer[64];
            const ssize_t n =
                ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    testing_support::TempDir dir_;
    int master_ = -1;
    std::string slave_;
    unsigned number_ = 0;
    std::optional<e2e::SerialCollector> collector_;
};

// The PC drops RTS after each byte and raises it again at once, faster than the collector
// looks at its lines: it follows each pulse by the driver's change counts.
TEST_F(SerialLine, ShouldSendOneByteForEachRiseOfRtsNoSoonerThanACharacterTimeApart) {
    // At 7E2 the eighth bit of a byte is not on the line: 0xC5 goes as 'E'.
    start("R\xC5"
          "C1\n");
    pcDrives(TIOCM_DTR);
    ASSERT_TRUE(waitForLines(TIOCM_DSR | TIOCM_CD)) << seen();
    send("\x05");
    const auto firstRise = Clock::now();
    std::string received;
    for (int i = 0; i < 5; ++i) {
        pcDrives(TIOCM_DTR | TIOCM_RTS);
        received += receive(1);
        pcDrives(TIOCM_DTR);
    }
    const auto took = Clock::now() - firstRise;
    EXPECT_EQ(received, "REC1\n");
    EXPECT_GE(took, 4 * kCharacterTime) << "the bytes came faster than the line carries them";
    send("\x06");
    pcDrives(TIOCM_DTR | TIOCM_RTS);
    EXPECT_EQ(receive(1), "\x04");
}

// Whichever termination signal ends it, it switches its lines off and gives the port back
// first, then ends by that signal.
TEST_F(SerialLine, ShouldDropItsLinesAndGiveThePortBackWhenSwitchedOff) {
    const testing_support::NoCoreFiles noCore;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        start("REC1\n");
        pcDrives(TIOCM_DTR | TIOCM_RTS);
        ASSERT_TRUE(waitForLines(TIOCM_DSR | TIOCM_CD | TIOCM_CTS)) << seen();
        EXPECT_FALSE(fs::is_empty(dir_.path() / "locks"));
        EXPECT_EQ(collector_->stop(signal), signal) << collector_->output();
        EXPECT_EQ(seen(), 0);
        EXPECT_TRUE(fs::is_empty(dir_.path() / "locks"));
        collector_.reset();
    }
}

TEST_F(SerialLine, ShouldRefuseWhatItCannotServe) {
    std::ofstream(dir_.path() / "collector.mem") << "REC1\n";
    const std::string memory = (dir_.path() / "collector.mem").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases{
        {{"--serial"}, 2, "--serial needs DEVICE"},
        {{"--serial", slave_, "--listen", "127.0.0.1:0", memory}, 2, "two different lines"},
        {{"--line", "9600,E,7,2", memory}, 2, "--line is for --serial"},
        {{"--serial", slave_, "--line", "9601,E,7,2", memory}, 2, "not a line"},
        {{"--serial", slave_, "--line", "9600,X,7,2", memory}, 2, "not a line"},
        {{"--serial", slave_, "--line", "9600,E,7", memory}, 2, "not a line"},
        {{"--serial", (dir_.path() / "absent").string(), memory}, 1, "No such file"},
        // The same grammar and one-line faults as vokitra's: a value may follow an "=".
        {{"--serial=" + slave_, "--listen=127.0.0.1:0", memory},
         2,
         "vokitra-collector: --serial and --listen name two different lines\n"
         "Try 'vokitra-collector --help'.\n"},
        {{"--serial=" + slave_, "--line=9600,E,7", memory}, 2, "not a line"},
        {{"--serial=", memory}, 2, "--serial needs a non-empty value"},
        {{"--help=yes"}, 2, "--help takes no value"},
        {{"--bogus", memory}, 2, "unknown option --bogus"},
        {{memory, memory}, 2, "unexpected " + memory},
        // Its own words, without the program's DOS codes.
        {{memory + "?bogus=1"},
         2,
         "vokitra-collector: " + memory +
             "?bogus=1: unknown option 'bogus'\n"
             "Try 'vokitra-collector --help'.\n"},
        {{(dir_.path() / "absent.mem").string()},
         1,
         "vokitra-collector: memory file " + (dir_.path() / "absent.mem").string() +
             ": No such file or directory\n"},
        {{"-h"}, 0, "usage: vokitra-collector "},
        {{"-V"}, 0, "vokitra-collector 2.10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const fs::path output = dir_.path() / "usage.out";
        fs::remove(output);
        std::vector<std::string> args{VOKITRA_COLLECTOR_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        e2e::PlainProcess run({.args = args,
                               .env = {{"VOKITRA_LOCK_DIR", (dir_.path() / "locks").string()}},
                               .workingDirectory = dir_.path(),
                               .standardOutput = output,
                               .standardError = output});
        ASSERT_TRUE(run.wait(10s));
        EXPECT_EQ(run.exitStatus(), c.status);
        std::ifstream in(output);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("platform error"), std::string::npos) << said;
    }
}

} // namespace
