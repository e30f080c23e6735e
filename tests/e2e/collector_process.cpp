// Starting and ending vokitra-collector for a case; the port it took is read from its first line.
#include "e2e/collector_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the collector as a child process for the lifetime of one object. The constructor spawns it
// with its standard output on a pipe and waits for the line that names its port; the destructor
// kills and reaps it. pid_ is the shared state: -1 means there is no child, which makes kill
// harmless to repeat.
extern char** environ;

namespace e2e {

std::string CollectorProcess::defaultBinary() {
    return VOKITRA_COLLECTOR_BINARY;
}

CollectorProcess::CollectorProcess(const std::string& target, const std::string& binary, int port) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, while the copy made by adddup2 lacks
    // the flag and stays as its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string listen = "127.0.0.1:" + std::to_string(port);
    std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>("--listen"),
                            listen.data(), const_cast<char*>(target.c_str()), nullptr};
    const int spawned =
        ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        // The destructor does not run for a constructor that throws, and posix_spawn may leave
        // pid_ unspecified on failure.
        pid_ = -1;
        throw std::runtime_error("cannot start " + binary + ": " + std::strerror(spawned));
    }
    // "listening on 127.0.0.1:PORT\n"
    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd entry{.fd = out[0], .events = POLLIN, .revents = 0};
        // Waiting in slices of 100 ms lets the loop look at its ten second limit even when the
        // child says nothing.
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[128];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // Zero means the child closed its output, usually by exiting; this shows because the
        // parent has closed its own write end.
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const auto colon = said.rfind(':');
    if (said.find('\n') == std::string::npos || colon == std::string::npos) {
        // The child is running but no destructor will follow the throw, so it is ended here.
        kill();
        throw std::runtime_error("vokitra-collector did not come up; it said: " + said);
    }
    port_ = std::stoi(said.substr(colon + 1));
}

CollectorProcess::~CollectorProcess() {
    kill();
}

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back. The socket
// is then closed so that the caller can use the number.
int CollectorProcess::unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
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
    // A signal can interrupt waitpid, so it is retried; without the wait the killed child would
    // remain a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace e2e
