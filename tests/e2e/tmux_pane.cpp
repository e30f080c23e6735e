// The program in a tmux pane: the server's commands run one at a time, and the pane's capture is
// read back through libvterm into the program's terms.
#include "e2e/tmux_pane.h"

#include "e2e/vterm_screen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Drives the program inside a detached tmux server that belongs to one object, with each operation
// carried out by a tmux client process that is run to its end. The constructor starts the server
// with an 80 by 25 pane, and typing, key presses and resizes go in as tmux commands. shot()
// replays the pane's capture into a temporary VtermScreen to obtain the cells, and takes the
// cursor and modes from a state line printed by the same call. Every command goes through run(),
// which finds the server by its socket path, so that path must be set before the first one.
extern char** environ;

namespace e2e {
namespace {

// A key beside the word send-keys knows it by; tmux then encodes that key itself.
struct KeyName {
    Key key;
    const char* name;
};

// press() sends nothing for a key that has no row here, so a new Key needs its entry in this table
// too.
constexpr KeyName kKeyNames[] = {
    {.key = Key::Up, .name = "Up"},
    {.key = Key::Down, .name = "Down"},
    {.key = Key::Right, .name = "Right"},
    {.key = Key::Left, .name = "Left"},
    {.key = Key::Home, .name = "Home"},
    {.key = Key::End, .name = "End"},
    {.key = Key::PageUp, .name = "PPage"},
    {.key = Key::PageDown, .name = "NPage"},
    {.key = Key::Insert, .name = "IC"},
    {.key = Key::Delete, .name = "DC"},
    {.key = Key::F1, .name = "F1"},
    {.key = Key::F2, .name = "F2"},
    {.key = Key::F3, .name = "F3"},
    {.key = Key::F4, .name = "F4"},
    {.key = Key::F5, .name = "F5"},
    {.key = Key::F6, .name = "F6"},
    {.key = Key::F7, .name = "F7"},
    {.key = Key::F8, .name = "F8"},
    {.key = Key::F9, .name = "F9"},
    {.key = Key::F10, .name = "F10"},
    {.key = Key::Esc, .name = "Escape"},
    {.key = Key::Enter, .name = "Enter"},
    {.key = Key::Backspace, .name = "BSpace"},
    {.key = Key::Tab, .name = "Tab"},
};

// The pane's state after its capture, on one line.
constexpr const char* kPaneState =
    "#{pane_height} #{pane_width} #{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on} "
    "#{keypad_cursor_flag} #{keypad_flag} #{scroll_region_upper} #{scroll_region_lower} "
    "#{wrap_flag}";

// Variables of the developer's shell that would reach the server, and through it the program.
bool isScrubbed(std::string_view entry) {
    // An entry without '=' is taken whole as the name, since find then gives npos.
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string_view scrubbed :
         {"TMUX", "TMUX_PANE", "TERM", "LINES", "COLUMNS", "LANG", "LANGUAGE"})
        if (name == scrubbed)
            return true;
    // The list above matches whole names, so TERM goes but TERMINFO stays; these two families go
    // by prefix. An inherited LC_ALL would outrank the LANG the constructor passes.
    return name.starts_with("LC_") || name.starts_with("VOKITRA_");
}

// The two ends of a pipe, each closed once it is no longer wanted.
class Pipe {
public:
    Pipe() {
        int ends[2];
        // Close-on-exec keeps the original ends out of the child. It holds only the copy made by
        // dup2, which does not carry the flag.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
    }
    ~Pipe() {
        closeWriteEnd();
        ::close(readEnd_);
    }
    // A copy would close the same two descriptors a second time.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return readEnd_; }
    int writeEnd() const { return writeEnd_; }
    // Once the child has its copy: the reader then sees the end when the child has gone.
    void closeWriteEnd() {
        if (writeEnd_ >= 0)
            ::close(writeEnd_);
        // The mark lets the destructor call this again without closing a number that may by then
        // belong to another descriptor.
        writeEnd_ = -1;
    }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// "xterm-256color" gives 256 and plain "xterm" gives 8. The count reaches decodeCell through
// VtermScreen, where fewer than 16 makes bold brighten the foreground.
int coloursOf(std::string_view term) {
    return term.find("256color") != std::string_view::npos ? 256 : 8;
}

class TmuxPane final : public ProgramTerminal {
public:
    explicit TmuxPane(const Launch& launch)
        : ProgramTerminal(launch.statusFile), colours_(coloursOf(launch.term)) {
        // Beside the status file, so that it goes with the case's scratch directory: tmux leaves
        // its socket behind when the server ends.
        socket_ =
            launch.statusFile.parent_path() / ("tmux-" + launch.statusFile.filename().string());
        // With -d no client is attached, so -x and -y set the size. The words after "--" are the
        // pane's command: env takes out the two variables tmux adds to a pane and replaces the
        // TERM tmux chose.
        std::vector<std::string> command{"new-session",
                                         "-d",
                                         "-x",
                                         "80",
                                         "-y",
                                         "25",
                                         "-s",
                                         "t",
                                         "-c",
                                         launch.directory.string(),
                                         "--",
                                         "/usr/bin/env",
                                         "-u",
                                         "TMUX",
                                         "-u",
                                         "TMUX_PANE",
                                         "TERM=" + launch.term};
        bool langGiven = false;
        for (const auto& [name, value] : launch.env) {
            command.push_back(name + "=" + value);
            langGiven = langGiven || name == "LANG";
        }
        // run() keeps the shell's own LANG from the server, so without this default the program
        // would have no UTF-8 locale.
        if (!langGiven)
            command.emplace_back("LANG=C.UTF-8");
        // These words must follow the assignments, because env takes the first word without '=' as
        // the command to run.
        for (std::string& word : shellCommand(launch))
            command.push_back(std::move(word));
        started_ = true;
        if (!run(command)) {
            // The destructor does not run for an object whose constructor throws, so a server that
            // did come up has to be ended here.
            run({"kill-server"});
            throw std::runtime_error("tmux did not start the program");
        }
    }

    ~TmuxPane() override {
        if (started_)
            run({"kill-server"});
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Without -l tmux would look the text up as a key name, and typing "Up" would send the arrow
    // key.
    void type(std::string_view bytes) override {
        run({"send-keys", "-t", "t", "-l", std::string(bytes)});
    }

    void press(Key key) override {
        for (const KeyName& entry : kKeyNames)
            if (entry.key == key)
                run({"send-keys", "-t", "t", entry.name});
    }

    // tmux takes the width as -x, so resize(30, 100) becomes "-x 100 -y 30".
    void resize(int rows, int columns) override {
        run({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y",
             std::to_string(rows)});
    }

    // Sleeps 20 ms at most, so a caller with a longer wait has to call again. maxWait must not be
    // negative, as poll takes a negative timeout to mean no limit.
    void pump(std::chrono::milliseconds maxWait) override {
        // The server reads the pane on its own: the case only lets time pass between looks.
        ::poll(nullptr, 0,
               static_cast<int>(std::min<std::chrono::milliseconds::rep>(maxWait.count(), 20)));
    }

    ScreenShot shot() override {
        std::string out;
        // Capture and state are asked for in one call, so no second client start lies between
        // them. -e keeps the colours as escape sequences and -N keeps the spaces at the ends of
        // lines.
        if (!run({"capture-pane", "-p", "-e", "-N", "-t", "t", ";", "display-message", "-p", "-t",
                  "t", kPaneState},
                 &out))
            throw std::runtime_error("tmux could not capture the pane");
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.empty())
            throw std::runtime_error("tmux captured nothing");
        // The state was printed last: a 25-row pane gives 26 lines, and the final one holds the
        // numbers.
        std::istringstream state(lines.back());
        lines.pop_back();
        int rows = 0, columns = 0, x = 0, y = 0, cursor = 0, alternate = 0, cursorKeys = 0,
            keypad = 0, top = 0, bottom = 0, wrap = 0;
        // The variables are read in the order of kPaneState, so both must change together. A
        // missing number fails the read, and the line count is checked because the loop below
        // indexes one line for each row.
        if (!(state >> rows >> columns >> x >> y >> cursor >> alternate >> cursorKeys >> keypad >>
              top >> bottom >> wrap) ||
            static_cast<int>(lines.size()) < rows)
            throw std::runtime_error("tmux gave no pane state: " + out);

        // The capture carries the pen from cell to cell and row to row, as the pane's own
        // output would: fed to a terminal of the pane's size, each row from its first column,
        // it draws the pane again.
        VtermScreen screen(rows, columns, colours_);
        // r counts from 0 and the escape sequence from 1. Placing the cursor for each row, instead
        // of sending line breaks, keeps a full last row from scrolling the screen.
        for (int r = 0; r < rows; ++r)
            screen.feed("\x1b[" + std::to_string(r + 1) + ";1H" +
                        lines[static_cast<std::size_t>(r)]);
        ScreenShot shot{.rows = rows, .columns = columns};
        shot.cells.reserve(static_cast<std::size_t>(rows * columns));
        // Row by row, so cell (r, c) lands at index (r - 1) * columns + c - 1: in 80 columns, (8,
        // 25) is at 584.
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= columns; ++c) {
                const ScreenCell cell = screen.cell(r, c);
                shot.cells.push_back(
                    {.ch = cell.ch, .fg = cell.fg, .bg = cell.bg, .blink = cell.blink});
            }
        }
        // tmux counts cursor and region positions from 0 and the shot from 1, so a full 25-row
        // region of 0 to 24 becomes 1 to 25.
        shot.cursorRow = y + 1;
        shot.cursorColumn = x + 1;
        shot.cursorVisible = cursor != 0;
        shot.modes = TerminalModes{.alternateScreen = alternate != 0,
                                   .applicationCursorKeys = cursorKeys != 0,
                                   .applicationKeypad = keypad != 0,
                                   .regionTop = top + 1,
                                   .regionBottom = bottom + 1,
                                   .autoWrap = wrap != 0};
        return shot;
    }

protected:
    // The pid is that of the process tmux started in the pane; env keeps it when it executes the
    // command. Empty output gives 0.
    pid_t shellPid() override {
        std::string out;
        run({"display-message", "-p", "-t", "t", "#{pane_pid}"}, &out);
        return static_cast<pid_t>(std::atoi(out.c_str()));
    }

private:
    // Runs one tmux command line on the case's server; its standard output goes to out.
    bool run(const std::vector<std::string>& arguments, std::string* out = nullptr) const {
        // -S selects this object's own server, and -f /dev/null keeps the user's tmux
        // configuration out of it.
        std::vector<std::string> words{"tmux", "-S", socket_.string(), "-f", "/dev/null"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        // The first command starts the server, which inherits this environment, so the scrubbing
        // has to happen on the client.
        for (char** e = environ; *e != nullptr; ++e)
            if (!isScrubbed(*e))
                envp.push_back(*e);
        envp.push_back(nullptr);

        Pipe output;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // While this process held a write end, the loop below would never see the end of the
        // output. After a failed spawn it ends at once.
        output.closeWriteEnd();
        std::string text;
        char buffer[65536];
        // The output is drained before waitpid, because a child that fills the pipe would
        // otherwise block and never exit.
        for (ssize_t n; (n = ::read(output.readEnd(), buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (spawned != 0)
            return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (out != nullptr)
            *out = std::move(text);
        // A client ended by a signal counts as a failure, just like a nonzero exit status.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    int colours_;
    std::filesystem::path socket_;
    bool started_ = false;
};

} // namespace

// Throws when the program does not start; otherwise the returned pointer owns the server, which
// ends with it.
std::unique_ptr<ProgramTerminal> openTmuxPane(const Launch& launch) {
    return std::make_unique<TmuxPane>(launch);
}

} // namespace e2e
