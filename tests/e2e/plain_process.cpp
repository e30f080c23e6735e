// Starting the program on files and /dev/null, and waiting for its end.
#include "e2e/plain_process.h"

#include "e2e/process_status.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

PlainProcess::PlainProcess(const PlainRun& run) {
    std::vector<std::string> argv = run.args;
    // Closed by the exec: from then on the kernel's figures are the program's own.
    int execed[2];
    if (::pipe2(execed, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A case that dies takes the program with it, and so the network namespace it may run in.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(run.standardOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int err = ::open(run.standardError.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(run.workingDirectory.c_str()) != 0)
            ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // No controlling terminal either: a session of its own.
        ::setsid();
        ::unsetenv("TERM");
        for (const auto& [name, value] : run.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> pointers;
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(execed[1]);
    char byte;
    while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(execed[0]);
}

PlainProcess::~PlainProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void PlainProcess::signal(int number) const {
    if (pid_ > 0)
        ::kill(pid_, number);
}

bool PlainProcess::wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The kernel's peak of the process as a whole counts the test's own memory that the
        // fork copied; that of its memory since the exec counts only the program's.
        if (const auto peak = e2e::peakResidentKiB(pid_))
            peakResidentKiB_ = *peak;
        if (const auto open = e2e::openDescriptors(pid_))
            mostDescriptors_ = std::max(mostDescriptors_, *open);
        int status = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            pid_ = -1;
            // Gone before the first look: the whole process's figure, an upper bound.
            if (peakResidentKiB_ == 0)
                peakResidentKiB_ = usage.ru_maxrss;
            if (WIFEXITED(status))
                exitStatus_ = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                exitSignal_ = WTERMSIG(status);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace e2e
