// Starting and ending vokitra-collector for a case; the port it took is read from its first line.
#include "e2e/collector_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the collector as a child process whose standard output is a pipe: the constructor forks,
// executes the binary and reads the pipe until a full line gives the port, which device() and
// port() then report. The shared state is pid_: -1 means there is no child to end, and kill()
// restores that value, so an explicit kill() and the destructor can both run.
extern char** environ;

namespace e2e {

std::string CollectorProcess::defaultBinary() {
    return VOKITRA_COLLECTOR_BINARY;
}

CollectorProcess::CollectorProcess(const std::string& target, const std::string& binary, int port,
                                   const std::string& host)
    : host_(host) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    // argv points into these local strings, so they have to stay alive and unchanged until the
    // fork has copied them.
    std::string listen = host + ":" + std::to_string(port);
    std::string program = binary;
    std::string server = target;
    std::vector<char*> argv{program.data(), const_cast<char*>("--listen"), listen.data(),
                            server.data(), nullptr};
    // Forked rather than spawned, so that it dies with the test process: a case that dies
    // leaves no server behind, nor the network namespace it may serve in.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would never trigger the death signal; a
        // changed parent pid reveals that case.
        if (::getppid() != parent)
            ::_exit(126);
        ::dup2(out[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + binary + ": " + std::strerror(errno));
    }
    // "listening on HOST:PORT\n"
    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The line may come in pieces, and the 100 ms polls let the ten-second limit be noticed while
    // the server is silent.
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd entry{.fd = out[0], .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[128];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const auto colon = said.rfind(':');
    if (said.find('\n') == std::string::npos || colon == std::string::npos) {
        kill();
        throw std::runtime_error("vokitra-collector did not come up; it said: " + said);
    }
    port_ = std::stoi(said.substr(colon + 1));
}

CollectorProcess::~CollectorProcess() {
    kill();
}

int CollectorProcess::unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the kernel picks a free one and getsockname tells
    // which.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

void CollectorProcess::kill() {
    if (pid_ < 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaping the child leaves no zombie; a wait interrupted by a signal is repeated.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace e2e
