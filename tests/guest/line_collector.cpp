// Starting vokitra-collector --serial for a case and waiting for its "serving on" line.
#include "guest/line_collector.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Each object owns one child process, and pid_ tells whether it is still to be ended. The
// constructor builds the arguments and environment, spawns the child with its output on a pipe and
// reads until a line is complete; output that does not begin with "serving on " becomes an
// exception. The destructor and that failure path both end the child through stop().
extern char** environ;

namespace guest {

LineCollector::LineCollector(const LineCollectorSetup& setup) {
    std::vector<std::string> args{VOKITRA_COLLECTOR_BINARY, "--serial", setup.device};
    args.insert(args.end(), setup.extraArgs.begin(), setup.extraArgs.end());
    args.push_back(setup.target);
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // Inherited values are dropped first, since with two entries of one name getenv would usually
    // find the older.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("LD_PRELOAD=") &&
            !std::string_view(*entry).starts_with("VOKITRA_"))
            environment.emplace_back(*entry);
    environment.push_back("LD_PRELOAD=" + setup.preload);
    environment.push_back("VOKITRA_FAKE_NULL_MODEM=" + setup.cables.string());
    environment.push_back("VOKITRA_LOCK_DIR=" + setup.lockDir.string());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        // A failed spawn leaves the pid unspecified.
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start vokitra-collector: ") +
                                 std::strerror(spawned));
    }
    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A line may come in pieces, so they are gathered; the short poll lets the deadline be checked
    // while the child is silent.
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd entry{.fd = out[0], .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // Zero is the end of the output, as when the child exits early.
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (!said.starts_with("serving on ")) {
        // The destructor does not run when a constructor throws.
        stop();
        throw std::runtime_error("vokitra-collector did not come up; it said: " + said);
    }
}

LineCollector::~LineCollector() {
    stop();
}

int LineCollector::stop() {
    if (pid_ < 0)
        return status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        status_ = -1;
    } else {
        // Exit code 3 gives 3; death by SIGTERM itself gives -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Once reaped, the number may go to another process, so a later call must not signal it.
    pid_ = -1;
    return status_;
}

} // namespace guest
