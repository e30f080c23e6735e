// vokitra-collector as a process of a case's own, serving on a free port, of loopback unless the
// case names another address.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class CollectorProcess {
public:
    // Starts the collector server on host (127.0.0.1 unless given) with a free port (or the port
    // given) and waits until it listens; it is killed when the test process ends. target is
    // PATH?options as for sim: ports. Throws std::runtime_error when it does not come up, with
    // what it said.
    explicit CollectorProcess(const std::string& target,
                              const std::string& binary = defaultBinary(), int port = 0,
                              const std::string& host = "127.0.0.1");
    CollectorProcess(const CollectorProcess&) = delete;
    CollectorProcess& operator=(const CollectorProcess&) = delete;
    ~CollectorProcess();

    static std::string defaultBinary();

    // "rfc2217://HOST:PORT", for VOKITRA_COMn.
    std::string device() const { return "rfc2217://" + host_ + ":" + std::to_string(port_); }
    int port() const { return port_; }
    int pid() const { return pid_; }

    // Ends the server at once, as a server that goes away would; idempotent.
    void kill();

    // A loopback port nobody listens on, for a server to be started there later.
    static int unusedPort();

private:
    std::string host_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace e2e
