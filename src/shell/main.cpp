// The program's entry: the terminal, the signals, and the exit status.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "platform/platform_error.h"
#include "platform/program_locale.h"
#include "platform/termination.h"
#include "platform/tty_terminal.h"
#include "shell/main_flow.h"

int main(int argc, char** argv) {
    // The command-line tail, as the program reads it: everything after the program's name.
    std::string tail;
    for (int i = 1; i < argc; ++i)
        tail += std::string(" ") + argv[i];

    // Chosen here, not by the presenter: typed file names are written in its character set too.
    platform::chooseProgramLocale();
    platform::installTerminationHandlers();
    std::unique_ptr<platform::Terminal> terminal;
    try {
        terminal = platform::openTtyTerminal();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vokitra: %s\n", e.what());
        return 2;
    }

    try {
        const int status = shell::runProgram(tail, *terminal);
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
