// The program's entry: the command line, the terminal, the signals, and the exit status.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_port.h"
#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "platform/termination.h"
#include "ports/port_discovery.h"
#include "ports/traced_uart.h"
#include "ports/uart.h"
#include "shell/command_line.h"
#include "shell/headless_command.h"
#include "shell/main_flow.h"
#include "terminal/program_locale.h"
#include "terminal/terminal_factory.h"

namespace {

int runFullScreen(const shell::CommandLine& line) {
    // Chosen here, not by the presenter: typed file names are written in its character set too.
    terminal::chooseProgramLocale();
    platform::installTerminationHandlers();
    std::unique_ptr<terminal::Terminal> terminal;
    try {
        terminal = terminal::openTerminal(terminal::TerminalKind::Screen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vokitra: %s\n", e.what());
        return 2;
    }

    try {
        const int status = shell::runProgram(line.tail, *terminal);
        terminal.reset();
        return status;
    } catch (const platform::TerminationRequested& request) {
        platform::diagnostics::actionEnded("terminated by signal " +
                                           std::to_string(request.signal));
        devlink::SerialPort::closeAll();
        terminal.reset();
        std::signal(request.signal, SIG_DFL);
        std::raise(request.signal);
        return 128 + request.signal;
    } catch (const platform::PlatformError& e) {
        // A failure while the error handler itself was reporting one: end with its code.
        devlink::SerialPort::closeAll();
        terminal.reset();
        std::fprintf(stderr, "vokitra: %s\n", e.what());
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

// The protocol trace the command line or VOKITRA_TRACE names. False when it cannot be opened.
bool startTrace(const shell::CommandLine& line) {
    const char* variable = std::getenv("VOKITRA_TRACE");
    const std::string path = line.traceFile ? *line.traceFile : (variable ? variable : "");
    if (const std::string failure = ports::startTrace(path, "vokitra " VOKITRA_VERSION);
        !failure.empty()) {
        std::fprintf(stderr, "vokitra: cannot open the trace %s: %s\n", path.c_str(),
                     failure.c_str());
        return false;
    }
    if (!path.empty())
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
    for (int com = 1; com <= 2; ++com)
        if (const auto& device = line.comDevice[static_cast<std::size_t>(com - 1)])
            ports::setSerialPortOverride(com, *device);

    // The actions run with the diagnostics log; the printing commands write nothing anywhere.
    const bool runsActions = line.command == shell::Command::FullScreen ||
                             line.command == shell::Command::Upload ||
                             line.command == shell::Command::Clear;
    if (runsActions && (!startDiagnostics(line, words) || !startTrace(line)))
        return 1;

    switch (line.command) {
    case shell::Command::Help:
        return printText(shell::usageText());
    case shell::Command::Version:
        return printText("vokitra " VOKITRA_VERSION "\n");
    case shell::Command::ListPorts:
        return listPorts();
    case shell::Command::FullScreen:
        return runFullScreen(line);
    case shell::Command::Upload:
    case shell::Command::Clear:
        return shell::runHeadlessCommand(line);
    }
    return 1;
}
