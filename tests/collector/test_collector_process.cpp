// vokitra-collector serving over the network as a process of the test's own: at each
// termination signal it lets its client go and ends by that signal, as a supervisor expects.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "e2e/plain_process.h"
#include "support/scratch.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A connection to 127.0.0.1:port; -1 when none could be made.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Reads until the far end closes the connection: true when it did within the time.
bool closedByServer(int fd, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    char buffer[256];
    while (std::chrono::steady_clock::now() < end) {
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

TEST(CollectorProcess, ShouldLetItsClientGoAndEndByEachTerminationSignal) {
    const testing_support::TempDir dir;
    const testing_support::NoCoreFiles noCore;
    std::ofstream(dir / "collector.mem") << "REC1\n";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        fs::remove(dir / "out");
        e2e::PlainProcess server(
            {.args = {VOKITRA_COLLECTOR_BINARY, "--listen", "0", (dir / "collector.mem").string()},
             .workingDirectory = dir.path(),
             .standardOutput = dir / "out",
             .standardError = dir / "out"});
        // "listening on 127.0.0.1:PORT"
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (readAll(dir / "out").find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        const std::string said = readAll(dir / "out");
        ASSERT_EQ(said.rfind("listening on 127.0.0.1:", 0), 0u) << said;
        const int client = connectTo(std::stoi(said.substr(said.rfind(':') + 1)));
        ASSERT_GE(client, 0);
        // Its negotiation is the sign that the session has begun.
        pollfd entry{.fd = client, .events = POLLIN, .revents = 0};
        ASSERT_EQ(::poll(&entry, 1, 5000), 1);

        server.signal(signal);
        EXPECT_TRUE(closedByServer(client, 5s));
        ::close(client);
        ASSERT_TRUE(server.wait(5s));
        EXPECT_EQ(server.exitSignal(), signal);
        // Nothing more of its own on the way out (an emulator may add its word on the signal).
        const std::string after = readAll(dir / "out");
        EXPECT_EQ(after.rfind(said, 0), 0u) << after;
        EXPECT_EQ(after.find("vokitra-collector", said.size()), std::string::npos) << after;
    }
}

} // namespace
