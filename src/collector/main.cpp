// vokitra-collector: serves the simulated collector as a network serial port or on a serial
// line, for tests and for demonstrations on another machine or through a null-modem cable.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <vector>

#include "collector/collector_fault.h"
#include "collector/collector_server.h"
#include "collector/serial_line.h"
#include "platform/option_words.h"
#include "platform/platform_error.h"
#include "platform/termination.h"
#include "ports/rfc2217.h"

namespace {

constexpr std::string_view kUsage =
    "usage: vokitra-collector [--listen [HOST:]PORT] 'PATH[?key=value&...]'\n"
    "       vokitra-collector --serial DEVICE [--line SPEED,PARITY,BITS,STOP] 'PATH[?...]'\n"
    "       vokitra-collector --help | -h | --version | -V\n"
    "  Serves the simulated collector whose memory PATH holds, one client at a time.\n"
    "  HOST defaults to 127.0.0.1, PORT to 2217 (0 takes a free one); the address served is\n"
    "  printed on standard output. Options as for sim: ports: term, dsr, dsr-delay, reply,\n"
    "  drop-dsr-after, stall-after, realtime, log.\n"
    "  --serial serves it on a serial device wired null-modem to the PC (its DTR is the PC's\n"
    "  DSR, the PC's RTS its CTS), set to --line (default 9600,E,7,2), sending no byte sooner\n"
    "  than a character time after the one before.\n"
    "  It serves until SIGTERM, SIGINT, SIGHUP or SIGQUIT: then it lets its client go (or\n"
    "  switches its lines off and gives the device back) and ends by that signal.\n"
    "  An option's value is the next word or follows an \"=\" in the same word (--listen=0).\n"
    "  Exit status: 0 --help and --version, 1 an error, 2 usage; ended by a signal otherwise.\n";

constexpr std::string_view kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 2217;

// The fault alone, as vokitra reports its own: the whole usage would push it out of sight.
int usage(std::string_view problem) {
    std::fprintf(stderr, "vokitra-collector: %.*s\nTry 'vokitra-collector --help'.\n",
                 static_cast<int>(problem.size()), problem.data());
    return 2;
}

enum class Option { Help, Version, Listen, Serial, Line };

struct OptionEntry {
    std::string_view name;
    Option option;
    bool takesValue;
    // What a missing value is called in the fault: "--serial needs DEVICE".
    std::string_view valueName;
};

constexpr std::array kOptions{
    OptionEntry{"--help", Option::Help, false, {}},
    OptionEntry{"-h", Option::Help, false, {}},
    OptionEntry{"--version", Option::Version, false, {}},
    OptionEntry{"-V", Option::Version, false, {}},
    OptionEntry{"--listen", Option::Listen, true, "[HOST:]PORT"},
    OptionEntry{"--serial", Option::Serial, true, "DEVICE"},
    OptionEntry{"--line", Option::Line, true, "SPEED,PARITY,BITS,STOP"},
};

const OptionEntry* findOption(std::string_view name) {
    const auto* found = std::find_if(kOptions.begin(), kOptions.end(),
                                     [name](const OptionEntry& e) { return e.name == name; });
    return found == kOptions.end() ? nullptr : found;
}

int printed(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Ends the process by the signal that asked it to end, once its lines and client are let go: a
// supervisor (systemd among them) counts an end by SIGTERM, SIGINT or SIGHUP as a clean stop,
// where an exit status of 128 + the signal would count as a failure.
[[noreturn]] void endBy(int signal) {
    std::fflush(stdout);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

std::optional<ports::rfc2217::HostPort> listenAddress(std::string_view text) {
    if (text.find(':') == std::string_view::npos)
        return ports::rfc2217::parseHostPort(std::string(kDefaultHost) + ":" + std::string(text));
    return ports::rfc2217::parseHostPort(text);
}

} // namespace

int main(int argc, char** argv) {
    ports::rfc2217::HostPort address{.host = std::string(kDefaultHost), .port = kDefaultPort};
    bool listenNamed = false;
    std::optional<collector::SerialLine> serial;
    std::optional<ports::LineSettings> line;
    std::string_view target;
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    for (platform::OptionWords reader(words); !reader.done();) {
        const std::string_view word = reader.word();
        if (!word.starts_with("--") && findOption(word) == nullptr) {
            if (!target.empty())
                return usage("unexpected " + std::string(word));
            target = reader.skip();
            continue;
        }
        const OptionEntry* entry = findOption(reader.name());
        if (entry == nullptr)
            return usage("unknown option " + std::string(word));
        std::string_view value;
        if (auto fault = reader.take(entry->takesValue, value, entry->valueName))
            return usage(*fault);
        switch (entry->option) {
        case Option::Help:
            return printed(kUsage);
        case Option::Version:
            return printed("vokitra-collector " VOKITRA_VERSION "\n");
        case Option::Listen:
            if (const auto parsed = listenAddress(value))
                address = *parsed;
            else
                return usage("not [HOST:]PORT: " + std::string(value));
            listenNamed = true;
            break;
        case Option::Serial:
            serial = collector::SerialLine{.device = std::string(value), .line = {}};
            break;
        case Option::Line:
            line = collector::parseLineSettings(value);
            if (!line)
                return usage("not a line the port can carry: " + std::string(value));
            break;
        }
    }
    if (target.empty())
        return usage("no memory file named");
    if (serial && listenNamed)
        return usage("--serial and --listen name two different lines");
    if (line && !serial)
        return usage("--line is for --serial");
    if (serial && line)
        serial->line = *line;
    if (target.starts_with("sim:"))
        target.remove_prefix(4);
    ports::SimulatedCollectorOptions device;
    try {
        device = ports::parseSimulatedCollectorTarget(target);
    } catch (const platform::PlatformError& e) {
        // The target's options are the command line's words: a fault of its usage.
        return usage(std::string(target) + ": " + collector::collectorFault(e));
    }
    platform::installTerminationHandlers();
    try {
        // The memory file and the log are checked once before anyone connects.
        ports::makeSimulatedCollector(device, {});
        if (serial) {
            collector::serveSerialLine(*serial, device);
        } else {
            const ports::Socket listener = ports::listenTcp(address.host, address.port);
            const bool bracketed = address.host.find(':') != std::string::npos;
            std::printf("listening on %s%s%s:%d\n", bracketed ? "[" : "", address.host.c_str(),
                        bracketed ? "]" : "", ports::localPort(listener));
            std::fflush(stdout);
            // Bytes are due to the microsecond at 9600 baud; the kernel's default slack would
            // add 50 us to every wake.
            ::prctl(PR_SET_TIMERSLACK, 1UL);
            collector::serve(listener, device);
        }
    } catch (const platform::TerminationRequested& request) {
        endBy(request.signal);
    } catch (const platform::PlatformError& e) {
        std::fprintf(stderr, "vokitra-collector: %s\n", collector::collectorFault(e).c_str());
        return 1;
    }
    // Both serve until a termination signal has come.
    if (const int signal = platform::pendingTerminationSignal(); signal != 0)
        endBy(signal);
    return 0;
}
