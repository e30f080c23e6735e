// The test machine's agent: runs the host's commands one at a time, and one program on a
// terminal of its own, over the control line (the machine's third serial port).
//
// Each request and each answer is "VERB LENGTH\n" followed by LENGTH bytes ("run LENGTH
// SECONDS\n" for a command):
//   run COMMAND       -> done STATUS OUTPUT  sh -c COMMAND, input /dev/null, output and errors,
//                                            killed with all it started after SECONDS
//   terminal COMMAND  -> done 0              sh -c COMMAND on a new 80 x 25 pseudo-terminal,
//                                            in the background
//   keys BYTES        -> done 0              typed on that terminal
//   screen            -> done 0 OUTPUT       all the terminal's program has written so far
//   finish            -> done STATUS OUTPUT  waits for the terminal's program to end
//   quit              -> (no answer)         the agent ends, and the session with it
// STATUS is the exit status, 128 + the signal that ended the command, or -1 for a command
// killed for its time. The agent says
// "ready\n" once it listens.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

int exitStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's side of a fork: never returns.
[[noreturn]] void runShell(const std::string& command) {
    ::closefrom(3);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

class Agent {
public:
    explicit Agent(int line) : line_(line) {}

    void serve() {
        say("ready\n");
        for (;;) {
            const std::string header = readLine();
            const auto blank = header.find(' ');
            const std::string verb = header.substr(0, blank);
            char* rest = nullptr;
            const std::size_t length = blank == std::string::npos
                                           ? 0
                                           : std::strtoul(header.c_str() + blank + 1, &rest, 10);
            const long seconds = rest != nullptr ? std::strtol(rest, nullptr, 10) : 0;
            const std::string payload = readExactly(length);
            if (verb == "quit")
                return;
            if (verb == "run")
                run(payload, seconds > 0 ? seconds : 60);
            else if (verb == "terminal")
                startTerminal(payload);
            else if (verb == "keys")
                typeKeys(payload);
            else if (verb == "screen")
                answer(0, screen_);
            else if (verb == "finish")
                finishTerminal();
            else
                answer(127, "unknown request " + verb);
        }
    }

private:
    void say(const std::string& text) const {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(line_, text.data() + done, text.size() - done);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                std::exit(1);
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
    }

    void answer(int status, const std::string& output) const {
        say("done " + std::to_string(status) + " " + std::to_string(output.size()) + "\n" + output);
    }

    // Waits for fd to be readable while keeping the terminal's output drained, so that its
    // program never blocks on a full terminal while the host waits for something else.
    bool waitFor(int fd, int timeoutMs) {
        pollfd entries[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                             {.fd = master_, .events = POLLIN, .revents = 0}};
        const int ready = ::poll(entries, master_ >= 0 ? 2 : 1, timeoutMs);
        if (ready > 0 && master_ >= 0 && entries[1].revents != 0)
            drainTerminal();
        return ready > 0 && entries[0].revents != 0;
    }

    void drainTerminal() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
            screen_.append(buffer, static_cast<std::size_t>(n));
        // Reaped as soon as it ends, so that it never lingers as a process of that name.
        if (terminalChild_ > 0 && ::waitpid(terminalChild_, &terminalStatus_, WNOHANG) > 0)
            terminalChild_ = -1;
    }

    std::string readExactly(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            if (!waitFor(line_, -1))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(line_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n > 0)
                bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    std::string readLine() {
        std::string text;
        for (std::string byte = readExactly(1); byte != "\n"; byte = readExactly(1))
            text += byte;
        return text;
    }

    void run(const std::string& command, long seconds) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            answer(127, "no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // A group of its own, so that a command past its time is killed with all it started.
            ::setpgid(0, 0);
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(none, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            runShell(command);
        }
        ::close(out[1]);
        std::string output;
        const time_t end = ::time(nullptr) + seconds;
        bool late = false;
        for (;;) {
            if (::time(nullptr) > end) {
                ::kill(-child, SIGKILL);
                late = true;
                break;
            }
            if (!waitFor(out[0], 100))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        answer(late ? -1 : exitStatus(status), output);
    }

    void startTerminal(const std::string& command) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            answer(127, "no pseudo-terminal");
            return;
        }
        const winsize size{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
        ::ioctl(master, TIOCSWINSZ, &size);
        const std::string slave = ::ptsname(master);
        const pid_t child = ::fork();
        if (child == 0) {
            // A session of its own, whose controlling terminal the slave becomes.
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            runShell(command);
        }
        master_ = master;
        terminalChild_ = child;
        terminalStatus_ = 0;
        screen_.clear();
        answer(0, "");
    }

    void typeKeys(const std::string& keys) {
        std::size_t done = 0;
        while (master_ >= 0 && done < keys.size()) {
            const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                waitFor(-1, 5);
        }
        answer(done == keys.size() ? 0 : 127, "");
    }

    void finishTerminal() {
        while (terminalChild_ > 0)
            waitFor(-1, 20);
        if (master_ >= 0) {
            drainTerminal();
            ::close(master_);
        }
        master_ = -1;
        answer(exitStatus(terminalStatus_), screen_);
    }

    int line_;
    int master_ = -1;
    pid_t terminalChild_ = -1;
    int terminalStatus_ = 0;
    std::string screen_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: guest_agent CONTROL-LINE\n");
        return 2;
    }
    const int line = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (line < 0 || ::tcgetattr(line, &raw) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&raw, B115200);
    ::tcsetattr(line, TCSANOW, &raw);
    ::signal(SIGPIPE, SIG_IGN);
    Agent(line).serve();
    return 0;
}
