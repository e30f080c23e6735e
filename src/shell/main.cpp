// The program's entry: the command line, the terminal, the signals, and the exit status.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_port.h"
#include "platform/platform_error.h"
#include "platform/terminal_factory.h"
#include "platform/termination.h"
#include "platform/uart.h"
#include "shell/command_line.h"
#include "shell/headless_command.h"
#include "shell/main_flow.h"

namespace {

int runFullScreen(const shell::CommandLine& line) {
    platform::installTerminationHandlers();
    std::unique_ptr<platform::Terminal> terminal;
    try {
        terminal = platform::openTerminal(platform::TerminalKind::Screen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vokitra: %s\n", e.what());
        return 2;
    }

    try {
        const int status = shell::runProgram(line.tail, *terminal);
        terminal.reset();
        return status;
    } catch (const platform::TerminationRequested& request) {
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

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    const shell::CommandLine line = shell::parseCommandLine(words);
    if (line.usageError) {
        std::fprintf(stderr, "vokitra: %s\n\n%.*s", line.usageError->c_str(),
                     static_cast<int>(shell::usageText().size()), shell::usageText().data());
        return 2;
    }
    for (int com = 1; com <= 2; ++com)
        if (const auto& device = line.comDevice[static_cast<std::size_t>(com - 1)])
            platform::setSerialPortOverride(com, *device);

    switch (line.command) {
    case shell::Command::Help:
        std::fwrite(shell::usageText().data(), 1, shell::usageText().size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case shell::Command::Version:
        std::printf("vokitra %s\n", VOKITRA_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case shell::Command::FullScreen:
        return runFullScreen(line);
    case shell::Command::Upload:
    case shell::Command::Clear:
        return shell::runHeadlessCommand(line);
    case shell::Command::ListPorts:
        break;
    }
    std::fprintf(stderr, "vokitra: this command is not built into this program yet\n");
    return 1;
}
