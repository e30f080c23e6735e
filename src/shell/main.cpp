// The program's entry: the command line, the terminal, the signals, and the exit status.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "platform/system_key_source.h"
#include "platform/termination.h"
#include "ports/port_discovery.h"
#include "shell/command_line.h"
#include "shell/headless_command.h"
#include "shell/main_flow.h"
#include "shell/program.h"
#include "terminal/program_locale.h"
#include "terminal/terminal_factory.h"

namespace {

// After the terminal is given back: what each error box of the run was about.
void tellReportedErrors(const shell::Program& program) {
    for (const std::string& text : shell::reportedErrorLines(program.reportedErrors))
        std::fprintf(stderr, "vokitra: %s\n", text.c_str());
}

int runFullScreen(shell::Program& program, const shell::CommandLine& line) {
    // Chosen here, not by the presenter: typed file names are written in its character set too.
    terminal::chooseProgramLocale();
    platform::installTerminationHandlers();
    std::unique_ptr<terminal::Terminal> terminal;
    try {
        terminal = terminal::openTerminal();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vokitra: %s\n", e.what());
        return 2;
    }

    try {
        const int status = shell::runProgram(program, line.tail, *terminal);
        terminal.reset();
        tellReportedErrors(program);
        return status;
    } catch (const platform::TerminationRequested& request) {
        platform::diagnostics::actionEnded("terminated by signal " +
                                           std::to_string(request.signal));
        program.link.port.closeAll();
        terminal.reset();
        tellReportedErrors(program);
        std::signal(request.signal, SIG_DFL);
        std::raise(request.signal);
        return 128 + request.signal;
    } catch (const platform::PlatformError& e) {
        // A failure while the error handler itself was reporting one: end with its code.
        platform::diagnostics::error(e.code(), e.detail());
        program.link.port.closeAll();
        terminal.reset();
        tellReportedErrors(program);
        std::fprintf(stderr, "vokitra: %s\n", platform::describe(e).c_str());
        return 1;
    }
}

int listPorts() {
    const auto devices = ports::discoverSerialDevices();
    if (devices.empty())
        std::printf("No serial devices found.\n");
    for (const auto& device : devices)
        std::printf("%s\n", ports::describeSerialDevice(device).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int printText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The log file the command line or VOKITRA_LOG names, opened with the start line and the
// devices behind both ports. False when it cannot be opened.
bool startDiagnostics(const shell::CommandLine& line, const std::vector<std::string_view>& words) {
    const char* variable = std::getenv("VOKITRA_LOG");
    const std::string path = line.logFile ? *line.logFile : (variable ? variable : "");
    std::string startWords;
    for (const std::string_view word : words)
        startWords += " " + std::string(word);
    if (const std::string failure = platform::diagnostics::start(path, startWords);
        !failure.empty()) {
        std::fprintf(stderr, "vokitra: cannot open the diagnostics log %s: %s\n", path.c_str(),
                     failure.c_str());
        return false;
    }
    for (int com = 1; com <= 2; ++com) {
        const char* name = com == 1 ? "VOKITRA_COM1" : "VOKITRA_COM2";
        const char* value = std::getenv(name);
        const auto& named = line.comDevice[static_cast<std::size_t>(com - 1)];
        platform::diagnostics::line("COM" + std::to_string(com) + ": " +
                                    (named   ? *named + " (command line)"
                                     : value ? std::string(value) + " (" + name + ")"
                                             : std::string("the built-in default")));
    }
    return true;
}

// The port takes the devices the command line names and the protocol trace it or VOKITRA_TRACE
// names. False when the trace cannot be opened.
bool preparePort(devlink::SerialPort& port, const shell::CommandLine& line) {
    for (int com = 1; com <= 2; ++com)
        if (const auto& device = line.comDevice[static_cast<std::size_t>(com - 1)])
            port.nameDevice(static_cast<devlink::Port>(com), *device);
    const char* variable = std::getenv("VOKITRA_TRACE");
    const std::string path = line.traceFile ? *line.traceFile : (variable ? variable : "");
    if (path.empty())
        return true;
    if (const std::string failure = port.traceTo(path, "vokitra " VOKITRA_VERSION);
        !failure.empty()) {
        std::fprintf(stderr, "vokitra: cannot open the trace %s: %s\n", path.c_str(),
                     failure.c_str());
        return false;
    }
    platform::diagnostics::line("trace: " + path);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    const shell::CommandLine line = shell::parseCommandLine(words);
    if (line.usageError) {
        // The fault alone: the whole usage would push it off a small terminal.
        std::fprintf(stderr, "vokitra: %s\nTry 'vokitra --help'.\n", line.usageError->c_str());
        return 2;
    }
    switch (line.command) {
    case shell::Command::Help:
        return printText(shell::usageText());
    case shell::Command::Version:
        return printText("vokitra " VOKITRA_VERSION "\n");
    case shell::Command::ListPorts:
        return listPorts();
    case shell::Command::FullScreen:
    case shell::Command::Upload:
    case shell::Command::Clear:
        break;
    }

    // The actions run with the diagnostics log; the printing commands write nothing anywhere.
    if (!startDiagnostics(line, words))
        return 1;
    if (line.command == shell::Command::FullScreen) {
        shell::Program program;
        if (!preparePort(program.link.port, line))
            return 1;
        return runFullScreen(program, line);
    }
    // No keys, the real clocks, and waits that sleep in the kernel.
    platform::SystemKeySource keys;
    shell::Program program(keys);
    if (!preparePort(program.link.port, line))
        return 1;
    return shell::runHeadlessCommand(program, keys, line);
}
