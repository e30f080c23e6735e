// Starting QEMU on the test image with its lines and control line, and the agent's requests.
#include "guest/guest_machine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace guest {

namespace {

using Clock = std::chrono::steady_clock;

// QEMU's option values end at a comma; one in a path is written twice.
std::string optionValue(const fs::path& path) {
    std::string text;
    for (const char c : path.string()) {
        text += c;
        if (c == ',')
            text += ',';
    }
    return text;
}

struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

PtyPair openPty() {
    PtyPair pair;
    pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.master < 0 || ::grantpt(pair.master) != 0 || ::unlockpt(pair.master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    pair.slavePath = ::ptsname(pair.master);
    pair.slave = ::open(pair.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.slave < 0)
        throw std::runtime_error("cannot open " + pair.slavePath);
    // Raw from the start: QEMU makes the line raw itself, but only once it has opened it.
    termios raw{};
    ::tcgetattr(pair.slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(pair.slave, TCSANOW, &raw);
    return pair;
}

// The descriptors QEMU is given, as it names them in -add-fd and the agent's chardev.
constexpr int kUartFd = 3;
constexpr int kUsbFd = 4;
constexpr int kAgentFd = 5;

// The two machines, one for each architecture the test machine is built for.
struct MachineKind {
    const char* qemu;
    const char* uartDevice;
    bool uartCarriesModemLines;
};
#if defined(__aarch64__)
constexpr MachineKind kMachine{"qemu-system-aarch64", "/dev/ttyAMA0", false};
#else
constexpr MachineKind kMachine{"qemu-system-x86_64", "/dev/ttyS1", true};
#endif

std::vector<std::string> qemuArguments(const MachineSetup& setup, const fs::path& console) {
    const std::vector<std::string> lines{
        "-add-fd",     "fd=" + std::to_string(kUartFd) + ",set=1",
        "-chardev",    "serial,id=uart,path=/dev/fdset/1",
        "-add-fd",     "fd=" + std::to_string(kUsbFd) + ",set=2",
        "-chardev",    "serial,id=usb,path=/dev/fdset/2",
        "-device",     "qemu-xhci,id=xhci",
        "-device",     "usb-serial,bus=xhci.0,chardev=usb,serial=VOKITRA1",
        "-chardev",    "socket,id=agent,fd=" + std::to_string(kAgentFd),
        "-chardev",    "file,id=console,path=" + optionValue(console),
        "-fw_cfg",     "name=opt/vokitra/session,file=" + optionValue(setup.session),
        "-kernel",     optionValue(setup.image / "kernel"),
        "-initrd",     optionValue(setup.image / "initramfs.cpio.gz"),
        "-accel",      "tcg",
        "-m",          "256M",
        "-smp",        "1",
        "-nodefaults", "-no-user-config",
        "-no-reboot",  "-display",
        "none"};
#if defined(__aarch64__)
    // The virt board's one UART, its PL011, is the line under test: the console and the
    // agent's control line are virtio lines (hvc0, hvc1), and the kernel's own console goes
    // nowhere (init writes the boot log to hvc0).
    std::vector<std::string> args{kMachine.qemu,
                                  "-M",
                                  "virt",
                                  "-cpu",
                                  "cortex-a57",
                                  "-append",
                                  "console=tty0 panic=-1",
                                  "-serial",
                                  "chardev:uart",
                                  "-device",
                                  "virtio-serial-device",
                                  "-device",
                                  "virtconsole,chardev=console",
                                  "-device",
                                  "virtconsole,chardev=agent"};
#else
    // The kernel's own ELF image started at its PVH entry by the minimal firmware: no
    // decompression, no BIOS. ttyS0 is the console, ttyS1 the 16550A under test, ttyS2 the
    // agent's control line.
    std::vector<std::string> args{
        kMachine.qemu,  "-bios",           "qboot.rom", "-append",      "console=ttyS0 panic=-1",
        "-serial",      "chardev:console", "-serial",   "chardev:uart", "-serial",
        "chardev:agent"};
#endif
    args.insert(args.end(), lines.begin(), lines.end());
    return args;
}

std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const std::string candidate = folders.substr(at, end - at) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    throw std::runtime_error(program + " is not installed (scripts/bootstrap installs it)");
}

// Started by fork rather than posix_spawn, so that the machine dies with the test that started
// it: one left behind by a test that was killed would spin on lines nobody holds any more.
pid_t spawnQemu(const MachineSetup& setup, const fs::path& cables, const fs::path& console,
                const std::array<int, 3>& passed) {
    const std::string qemu = onPath(kMachine.qemu);
    std::vector<std::string> args = qemuArguments(setup, console);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("LD_PRELOAD="))
            environment.emplace_back(*entry);
    environment.push_back("LD_PRELOAD=" + setup.qemuPreload);
    environment.push_back("VOKITRA_FAKE_NULL_MODEM=" + cables.string());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string output = (setup.work / "qemu.out").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("cannot start ") + kMachine.qemu + ": no fork");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // Out of the way first, since a descriptor to pass may hold the number another goes to.
        std::array<int, 3> moved{};
        for (std::size_t i = 0; i < moved.size(); ++i)
            moved[i] = ::fcntl(passed[i], F_DUPFD_CLOEXEC, 10);
        for (std::size_t i = 0; i < moved.size(); ++i)
            ::dup2(moved[i], kUartFd + static_cast<int>(i));
        ::dup2(::open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(qemu.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

const char* guestDevice(GuestPort port) {
    return port == GuestPort::Uart ? kMachine.uartDevice : "/dev/ttyUSB0";
}

bool carriesModemLines(GuestPort port) {
    return port == GuestPort::Usb || kMachine.uartCarriesModemLines;
}

std::vector<GuestPort> portsWithModemLines() {
    std::vector<GuestPort> ports;
    for (const GuestPort port : {GuestPort::Uart, GuestPort::Usb})
        if (carriesModemLines(port))
            ports.push_back(port);
    return ports;
}

GuestMachine::GuestMachine(const MachineSetup& setup)
    : work_(setup.work), cables_(setup.work / "cables"), preload_(setup.preload) {
    fs::create_directories(cables_);
    const PtyPair uart = openPty();
    const PtyPair usb = openPty();
    uartDevice_ = uart.slavePath;
    usbDevice_ = usb.slavePath;
    uartSlave_ = uart.slave;
    usbSlave_ = usb.slave;
    std::array<int, 2> control{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control.data()) != 0)
        throw std::runtime_error("no socket pair");
    agent_ = control[0];
    // QEMU alone holds the masters: a pseudo-terminal's master cannot be opened by path, so
    // the collector on this side takes the slave, as it would take a real port.
    qemu_ = spawnQemu(setup, cables_, work_ / "console.log", {uart.master, usb.master, control[1]});
    ::close(uart.master);
    ::close(usb.master);
    ::close(control[1]);
    std::string greeting;
    // Software emulation on a busy machine may take a while to boot.
    if (!readExactly(greeting, 6, Clock::now() + 90s) || greeting != "ready\n") {
        powerOff(0s);
        throw std::runtime_error(
            "the test machine did not come up; its console ends:\n" +
            console().substr(console().size() > 3000 ? console().size() - 3000 : 0));
    }
}

GuestMachine::~GuestMachine() {
    powerOff();
    for (const int fd : {uartSlave_, usbSlave_, agent_})
        if (fd >= 0)
            ::close(fd);
}

const std::string& GuestMachine::hostDevice(GuestPort port) const {
    return port == GuestPort::Uart ? uartDevice_ : usbDevice_;
}

e2e::SerialCollectorSetup GuestMachine::serialCollector(GuestPort port, const fs::path& folder,
                                                        const std::string& target) const {
    // The lock files of the test's own folder, which the test programs inherit.
    const char* lockDir = std::getenv("VOKITRA_LOCK_DIR");
    return {.device = hostDevice(port),
            .target = target,
            .extraArgs = {},
            .env = {{"LD_PRELOAD", preload_},
                    {"VOKITRA_FAKE_NULL_MODEM", cables_.string()},
                    {"VOKITRA_LOCK_DIR", lockDir != nullptr ? lockDir : folder.string()}},
            .folder = folder};
}

bool GuestMachine::readExactly(std::string& into, std::size_t count, Clock::time_point deadline) {
    while (into.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{.fd = agent_, .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100))) <= 0)
            continue;
        std::array<char, 65536> buffer{};
        const ssize_t n =
            ::read(agent_, buffer.data(), std::min(buffer.size(), count - into.size()));
        if (n <= 0)
            return false;
        into.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
}

CommandResult GuestMachine::request(std::string_view verb, std::string_view payload,
                                    std::chrono::milliseconds timeout) {
    if (qemu_ < 0)
        return {};
    // A command is ended in the machine a little before the host stops waiting for it, so that
    // the agent is free for the next request.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count() - 5;
    const std::string message = std::string(verb) + " " + std::to_string(payload.size()) +
                                (verb == "run" ? " " + std::to_string(seconds) : "") + "\n" +
                                std::string(payload);
    for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::write(agent_, message.data() + done, message.size() - done);
        if (n <= 0)
            return {};
        done += static_cast<std::size_t>(n);
    }
    if (verb == "quit")
        return {.status = 0, .output = {}};
    const auto deadline = Clock::now() + timeout;
    std::string header;
    while (header.empty() || header.back() != '\n')
        if (!readExactly(header, header.size() + 1, deadline))
            return {};
    int status = -1;
    std::size_t length = 0;
    if (std::sscanf(header.c_str(), "done %d %zu", &status, &length) != 2)
        return {};
    CommandResult result{.status = status, .output = {}};
    if (!readExactly(result.output, length, deadline))
        return {};
    return result;
}

CommandResult GuestMachine::run(const std::string& command, std::chrono::seconds timeout) {
    return request("run", command, timeout + 5s);
}

void GuestMachine::startTerminal(const std::string& command) {
    request("terminal", command, 10s);
}

void GuestMachine::type(std::string_view keys) {
    request("keys", keys, 10s);
}

bool GuestMachine::waitForScreen(std::string_view text, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (request("screen", "", 10s).output.find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

CommandResult GuestMachine::finishTerminal(std::chrono::seconds timeout) {
    return request("finish", "", timeout);
}

int GuestMachine::powerOff(std::chrono::seconds timeout) {
    if (qemu_ < 0)
        return exitStatus_;
    request("quit", "", 1s);
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(qemu_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (done == 0) {
        ::kill(qemu_, SIGKILL);
        ::waitpid(qemu_, &status, 0);
        exitStatus_ = -1;
    } else {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    qemu_ = -1;
    return exitStatus_;
}

std::string GuestMachine::console() const {
    std::ifstream in(work_ / "console.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace guest
