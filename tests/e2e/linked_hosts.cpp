// Building the two hosts and their link with iproute2, the delayed link's hub and wire filter,
// and the faults as nftables rules on the server's host.
#include "e2e/linked_hosts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kNft = "/usr/sbin/nft";
constexpr const char* kSwitch = "/usr/bin/vde_switch";
constexpr const char* kWireFilter = "/usr/bin/wirefilter";
// Both hosts name their end of the link alike; the filter's rules name it.
constexpr const char* kLinkName = "link0";
// Nothing listens there: a connection to it is refused, which takes a round trip of the link.
constexpr int kClosedPort = 9;

int ownNamespace() {
    return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

// A fresh namespace, held by the descriptor returned; the calling thread stays where it was.
int newNamespace() {
    const int previous = ownNamespace();
    if (previous < 0 || ::unshare(CLONE_NEWNET) != 0)
        throw std::runtime_error(std::string("no network namespace: ") + std::strerror(errno));
    const int made = ownNamespace();
    ::setns(previous, CLONE_NEWNET);
    ::close(previous);
    if (made < 0)
        throw std::runtime_error("the new network namespace cannot be held");
    return made;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// Starts argv on host with input as its standard input and output taking the rest. It is killed
// when this process ends, so that no tool keeps a namespace of a case that died. passFd stays
// open across the exec, for a tool that is handed a namespace by its /proc/self/fd path.
pid_t spawn(int host, const std::vector<std::string>& argv, int input, const std::string& output,
            int passFd = -1) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(126);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0 || ::setns(host, CLONE_NEWNET) != 0)
            ::_exit(126);
        if (passFd >= 0)
            ::fcntl(passFd, F_SETFD, 0);
        ::dup2(input, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    return pid;
}

// How long a connection from the calling thread's host to the server's closed port takes to be
// refused, in milliseconds: a round trip of the link. Negative when no refusal came within
// limitMs, as on a link that does not carry packets both ways yet.
double refusalMs(int limitMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kClosedPort);
    ::inet_pton(AF_INET, LinkedHosts::kServerAddress, &address.sin_addr);
    const auto start = Clock::now();
    double ms = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno == EINPROGRESS) {
        pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&entry, 1, limitMs) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == ECONNREFUSED)
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    ::close(fd);
    return ms;
}

} // namespace

bool LinkedHosts::available(std::string& why) {
    if (::geteuid() != 0) {
        why = "network namespaces of the case's own need root";
        return false;
    }
    for (const char* tool : {kIp, kNft, kSwitch, kWireFilter})
        if (::access(tool, X_OK) != 0) {
            why = std::string(tool) + " is not installed (scripts/bootstrap installs it)";
            return false;
        }
    return true;
}

LinkedHosts::Inside::Inside(int namespaceFd) : previous_(ownNamespace()) {
    if (previous_ < 0 || ::setns(namespaceFd, CLONE_NEWNET) != 0)
        throw std::runtime_error(std::string("cannot enter the host: ") + std::strerror(errno));
}

LinkedHosts::Inside::~Inside() {
    ::setns(previous_, CLONE_NEWNET);
    ::close(previous_);
}

LinkedHosts::LinkedHosts(LinkShape shape, const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    try {
        program_ = newNamespace();
        server_ = newNamespace();
        const std::string mask = "/24";
        if (shape.delayMs == 0) {
            run(program_, {kIp, "link", "add", kLinkName, "type", "veth", "peer", "name", kLinkName,
                           "netns", "/proc/self/fd/" + std::to_string(server_)});
        } else {
            run(program_, {kIp, "tuntap", "add", kLinkName, "mode", "tap"});
            run(server_, {kIp, "tuntap", "add", kLinkName, "mode", "tap"});
        }
        for (const auto& [host, address] :
             {std::pair{program_, kProgramAddress}, std::pair{server_, kServerAddress}}) {
            run(host, {kIp, "link", "set", "lo", "up"});
            run(host, {kIp, "address", "add", address + mask, "dev", kLinkName});
            run(host, {kIp, "link", "set", kLinkName, "up"});
        }
        if (shape.delayMs > 0) {
            const std::string sockets = (folder_ / "switch").string();
            tools_.push_back(startTool(
                program_, {kSwitch, "--hub", "--tap", kLinkName, "--sock", sockets}, "switch"));
            const auto end = Clock::now() + std::chrono::seconds(10);
            while (!fs::exists(fs::path(sockets) / "ctl") && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string delay =
                std::to_string(shape.delayMs) +
                (shape.jitterMs > 0 ? "+" + std::to_string(shape.jitterMs) : "");
            tools_.push_back(startTool(
                server_, {kWireFilter, "-v", sockets + ":tap://" + kLinkName, "-d", delay},
                "wirefilter"));
        }
        waitUntilCarrying();
    } catch (...) {
        release();
        throw;
    }
}

LinkedHosts::~LinkedHosts() {
    release();
}

void LinkedHosts::release() {
    for (const int fd : toolInputs_)
        ::close(fd);
    toolInputs_.clear();
    for (const pid_t pid : tools_) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    tools_.clear();
    for (int* fd : {&program_, &server_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

std::string LinkedHosts::device(int port) {
    return std::string("rfc2217://") + kServerAddress + ":" + std::to_string(port);
}

void LinkedHosts::run(int host, const std::vector<std::string>& argv) {
    const fs::path output = folder_ / "tool.out";
    fs::remove(output);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = spawn(host, argv, input, output.string(), server_);
    ::close(input);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(joined(argv) + " failed: " + readText(output));
}

pid_t LinkedHosts::startTool(int host, const std::vector<std::string>& argv,
                             const std::string& output) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    toolInputs_.push_back(input[1]);
    const pid_t pid = spawn(host, argv, input[0], (folder_ / (output + ".out")).string());
    ::close(input[0]);
    return pid;
}

void LinkedHosts::waitUntilCarrying() {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (roundTripMs() < 0)
        if (Clock::now() >= end)
            throw std::runtime_error(
                "the link carries nothing; switch: " + readText(folder_ / "switch.out") +
                " wirefilter: " + readText(folder_ / "wirefilter.out"));
}

double LinkedHosts::roundTripMs() const {
    const Inside inside(program_);
    return refusalMs(2000);
}

void LinkedHosts::filter(const std::string& rules) {
    const fs::path file = folder_ / "fault.nft";
    std::ofstream(file) << "flush ruleset\n" << rules;
    run(server_, {kNft, "-f", file.string()});
}

void LinkedHosts::cut() {
    filter(std::string("table inet fault {\n"
                       "  chain in { type filter hook input priority 0; iifname \"") +
           kLinkName +
           "\" drop; }\n"
           "  chain out { type filter hook output priority 0; oifname \"" +
           kLinkName + "\" drop; }\n}\n");
}

void LinkedHosts::lose(int percent) {
    const std::string share = std::to_string(percent);
    filter(std::string("table inet fault {\n"
                       "  chain in { type filter hook input priority 0; iifname \"") +
           kLinkName + "\" numgen random mod 100 < " + share +
           " drop; }\n"
           "  chain out { type filter hook output priority 0; oifname \"" +
           kLinkName + "\" numgen random mod 100 < " + share + " drop; }\n}\n");
}

void LinkedHosts::resetDataTo(int port) {
    // A segment longer than its headers (20 and 32 bytes with timestamps) carries data; the
    // handshake's own segments pass, so the connection is made and then reset.
    filter(std::string("table inet fault {\n"
                       "  chain in { type filter hook input priority 0; iifname \"") +
           kLinkName + "\" tcp dport " + std::to_string(port) +
           " tcp flags & (syn | rst) == 0 ip length > 52 reject with tcp reset; }\n}\n");
}

void LinkedHosts::heal() {
    filter("");
}

} // namespace e2e
