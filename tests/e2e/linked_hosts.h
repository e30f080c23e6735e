// Two network namespaces of a case's own, the program's host and the port server's, joined by
// one link that the case can delay, cut, thin out or reset.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

// How the link carries packets: a veth pair when it is not delayed; otherwise a tap device on
// each host with a hub (vde_switch) on the program's and a wire filter (wirefilter) on the
// server's between them, which holds every frame each way for delayMs plus or minus jitterMs.
struct LinkShape {
    int delayMs = 0;
    int jitterMs = 0;
};

class LinkedHosts {
public:
    static constexpr const char* kProgramAddress = "192.0.2.1";
    static constexpr const char* kServerAddress = "192.0.2.2";

    // Whether this process may build them (it needs root) and the tools are there; why not.
    static bool available(std::string& why);

    // Builds both hosts and the link, and waits until the link carries packets both ways.
    // folder takes the switch's sockets and the tools' output. Throws std::runtime_error with
    // what a tool said when a step fails. The namespaces are held by descriptors only, and every
    // process started in them ends with this process, so nothing outlives a case that dies.
    LinkedHosts(LinkShape shape, const std::filesystem::path& folder);
    ~LinkedHosts();
    LinkedHosts(const LinkedHosts&) = delete;
    LinkedHosts& operator=(const LinkedHosts&) = delete;

    // The calling thread's network namespace for the guard's life: what it starts from then on
    // (the program, a collector) runs on that host.
    class Inside {
    public:
        explicit Inside(int namespaceFd);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        int previous_;
    };
    int programHost() const { return program_; }
    int serverHost() const { return server_; }

    // One round trip of the link in milliseconds, from the program's host: a connection to a
    // port the server's host does not listen on, until its refusal comes back. Negative when it
    // did not within 2 s.
    double roundTripMs() const;

    // rfc2217:// to the server's host at port.
    static std::string device(int port);

    // Faults, set by the server host's packet filter on its end of the link; each replaces the
    // one before, and heal() lifts it.
    void cut();                 // nothing passes either way
    void lose(int percent);     // that share of the packets each way is dropped
    void resetDataTo(int port); // a segment with data for port is answered with a reset
    void heal();

private:
    void filter(const std::string& rules);
    void run(int host, const std::vector<std::string>& argv);
    pid_t startTool(int host, const std::vector<std::string>& argv, const std::string& output);
    void waitUntilCarrying();
    // Ends the tools and lets go of the namespaces; they go once nothing runs in them.
    void release();

    std::filesystem::path folder_;
    int program_ = -1;
    int server_ = -1;
    bool filtered_ = false;
    // The tools of a delayed link read these pipes and end when they close.
    std::vector<int> toolInputs_;
    std::vector<pid_t> tools_;
};

} // namespace e2e
