// vokitra-collector: serves the simulated collector as a network serial port, for tests and for
// demonstrations on another machine.
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/prctl.h>

#include "collector/collector_server.h"
#include "platform/platform_error.h"
#include "ports/rfc2217.h"

namespace {

constexpr std::string_view kUsage =
    "usage: vokitra-collector [--listen [HOST:]PORT] 'PATH[?key=value&...]'\n"
    "       vokitra-collector --help | --version\n"
    "  Serves the simulated collector whose memory PATH holds, one client at a time.\n"
    "  HOST defaults to 127.0.0.1, PORT to 2217 (0 takes a free one); the address served is\n"
    "  printed on standard output. Options as for sim: ports: term, dsr, dsr-delay, reply,\n"
    "  drop-dsr-after, stall-after, realtime, log.\n";

constexpr std::string_view kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 2217;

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

int main(int argc, char** argv) {
    ports::rfc2217::HostPort address{.host = std::string(kDefaultHost), .port = kDefaultPort};
    std::string_view target;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help") {
            std::fputs(kUsage.data(), stdout);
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
        } else if (word.starts_with("--") || !target.empty()) {
            return usage(std::string("unexpected ") + argv[i]);
        } else {
            target = word;
        }
    }
    if (target.empty())
        return usage("no memory file named");
    if (target.starts_with("sim:"))
        target.remove_prefix(4);
    try {
        const ports::SimulatedCollectorOptions device =
            ports::parseSimulatedCollectorTarget(target);
        // The memory file and the log are checked once before anyone connects.
        ports::makeSimulatedCollector(device, {});
        const ports::Socket listener = ports::listenTcp(address.host, address.port);
        const bool bracketed = address.host.find(':') != std::string::npos;
        std::printf("listening on %s%s%s:%d\n", bracketed ? "[" : "", address.host.c_str(),
                    bracketed ? "]" : "", ports::localPort(listener));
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
