// A private network namespace for tests that must not reach the machine's own network.
#include "support/private_network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

bool enterPrivateNetwork(std::string& why) {
    if (::unshare(CLONE_NEWNET) != 0) {
        why = std::string("no private network namespace: ") + std::strerror(errno);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!up) {
        why = std::string("loopback not brought up: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A second address on loopback, from a documentation range: name lookups that ask for a
    // configured address (AI_ADDRCONFIG) find none that is only loopback's.
    ifreq alias{};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "198.51.100.1", &address.sin_addr);
    std::memcpy(&alias.ifr_addr, &address, sizeof address);
    const bool aliased = ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
    if (!aliased)
        why = std::string("no second loopback address: ") + std::strerror(errno);
    ::close(fd);
    return aliased;
}

} // namespace testing_support
