// vokitra-collector: serves the simulated collector as a network serial port or on a serial
// line, for tests and for demonstrations on another machine or through a null-modem cable.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>

#include "collector/collector_server.h"
#include "collector/serial_line.h"
#include "platform/platform_error.h"
#include "ports/rfc2217.h"

namespace {

// One literal with no embedded null, so passing kUsage.data() to fputs prints it whole.
constexpr std::string_view kUsage =
    "usage: vokitra-collector [--listen [HOST:]PORT] 'PATH[?key=value&...]'\n"
    "       vokitra-collector --serial DEVICE [--line SPEED,PARITY,BITS,STOP] 'PATH[?...]'\n"
    "       vokitra-collector --help | --version\n"
    "  Serves the simulated collector whose memory PATH holds, one client at a time.\n"
    "  HOST defaults to 127.0.0.1, PORT to 2217 (0 takes a free one); the address served is\n"
    "  printed on standard output. Options as for sim: ports: term, dsr, dsr-delay, reply,\n"
    "  drop-dsr-after, stall-after, realtime, log.\n"
    "  --serial serves it on a serial device wired null-modem to the PC (its DTR is the PC's\n"
    "  DSR, the PC's RTS its CTS), set to --line (default 9600,E,7,2), until SIGTERM or\n"
    "  SIGINT, sending no byte sooner than a character time after the one before.\n";

constexpr std::string_view kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 2217;

// Returns 2 so that a caller can report and leave in one statement. An empty problem prints the
// usage text alone.
int usage(std::string_view problem) {
    if (!problem.empty())
        std::fprintf(stderr, "vokitra-collector: %.*s\n", static_cast<int>(problem.size()),
                     problem.data());
    std::fputs(kUsage.data(), stderr);
    return 2;
}

std::optional<ports::rfc2217::HostPort> listenAddress(std::string_view text) {
    if (text.find(':') == std::string_view::npos)
        return ports::rfc2217::parseHostPort(std::string(kDefaultHost) + ":" + std::string(text));
    return ports::rfc2217::parseHostPort(text);
}

} // namespace

// The words are all read before any combination of them is judged, so options may come in any
// order. Bad usage exits with 2, a PlatformError while setting up or serving with 1.
int main(int argc, char** argv) {
    ports::rfc2217::HostPort address{.host = std::string(kDefaultHost), .port = kDefaultPort};
    // The address holds a default from the start, so it cannot show whether --listen was given;
    // the conflict with --serial needs this flag.
    bool listenNamed = false;
    std::optional<collector::SerialLine> serial;
    // Kept apart from serial until the loop ends, because --line may come before --serial.
    std::optional<ports::LineSettings> line;
    std::string_view target;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help") {
            std::fputs(kUsage.data(), stdout);
            // Buffered output can fail as late as the flush, on a full disk for instance, and the
            // exit status has to show it.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (word == "--version") {
            std::fputs("vokitra-collector " VOKITRA_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (word == "--listen") {
            if (i + 1 == argc)
                return usage("--listen needs [HOST:]PORT");
            const auto parsed = listenAddress(argv[++i]);
            if (!parsed)
                return usage(std::string("not [HOST:]PORT: ") + argv[i]);
            address = *parsed;
            listenNamed = true;
        } else if (word == "--serial") {
            if (i + 1 == argc)
                return usage("--serial needs DEVICE");
            serial = collector::SerialLine{.device = argv[++i], .line = {}};
        } else if (word == "--line") {
            if (i + 1 == argc)
                return usage("--line needs SPEED,PARITY,BITS,STOP");
            line = collector::parseLineSettings(argv[++i]);
            if (!line)
                return usage(std::string("not a line the port can carry: ") + argv[i]);
        } else if (word.starts_with("--") || !target.empty()) {
            // Reached by an unknown option or by a second path. A word with a single dash is not
            // caught here: as the first such word it becomes the target.
            return usage(std::string("unexpected ") + argv[i]);
        } else {
            target = word;
        }
    }
    // An empty argument ends here too, since it leaves target empty.
    if (target.empty())
        return usage("no memory file named");
    if (serial && listenNamed)
        return usage("--serial and --listen name two different lines");
    if (line && !serial)
        return usage("--line is for --serial");
    if (serial && line)
        serial->line = *line;
    // Both spellings are accepted: "sim:mem?dsr=1" and "mem?dsr=1" reach the parser alike.
    if (target.starts_with("sim:"))
        target.remove_prefix(4);
    try {
        const ports::SimulatedCollectorOptions device =
            ports::parseSimulatedCollectorTarget(target);
        // The memory file and the log are checked once before anyone connects.
        ports::makeSimulatedCollector(device, {});
        if (serial) {
            collector::serveSerialLine(*serial, device);
            return 0;
        }
        const ports::Socket listener = ports::listenTcp(address.host, address.port);
        // A host with a colon in it is an IPv6 address and needs brackets to set the port apart:
        // "::1" with 2217 prints as "[::1]:2217".
        const bool bracketed = address.host.find(':') != std::string::npos;
        std::printf("listening on %s%s%s:%d\n", bracketed ? "[" : "", address.host.c_str(),
                    bracketed ? "]" : "", ports::localPort(listener));
        // Into a pipe stdout is fully buffered and serve() never returns, so without the flush a
        // script waiting for the address would not see it. The socket is already listening by now.
        std::fflush(stdout);
        // Bytes are due to the microsecond at 9600 baud; the kernel's default slack would add
        // 50 us to every wake.
        ::prctl(PR_SET_TIMERSLACK, 1UL);
        collector::serve(listener, device);
    } catch (const platform::PlatformError& e) {
        std::fprintf(stderr, "vokitra-collector: %s\n", e.what());
        return 1;
    }
}
