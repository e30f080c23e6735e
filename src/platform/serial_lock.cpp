// Finds UUCP lock files of live processes for a serial device, so that a port another program
// has claimed is reported as refused instead of being shared.
#include "platform/serial_lock.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// A device path becomes one or two names, each name a lock path in the lock directory, and each
// lock file found there a LockState; the first Held ends the search with true. Nothing is created,
// removed or cached: every query reads the environment and the files anew, so the answer holds
// only for the moment of the call.
constexpr std::string_view kDefaultLockDirectory = "/var/lock";
constexpr std::string_view kLockPrefix = "LCK..";

enum class LockState { Absent, Stale, Held };

std::string lastComponent(std::string_view path) {
    // "/dev/ttyS0/" gives "ttyS0"; a lone "/" outlasts the loop and gives "", which the caller
    // skips.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Signal 0 delivers nothing and only runs kill's checks. pid must be positive, since 0 and
// negative values address process groups; lockState tests that first.
bool processIsAlive(long pid) {
    // EPERM: the process exists but belongs to someone else, which still makes the lock live.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

LockState lockState(const std::string& lockPath) {
    int fd;
    do {
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A lock we may not read cannot be shown to be stale, so it is respected.
        return errno == ENOENT || errno == ENOTDIR ? LockState::Absent : LockState::Held;
    }
    std::array<char, 64> buffer{};
    ssize_t n;
    do {
        n = ::read(fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0)
        return LockState::Held;
    const long pid = lockFilePid(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // An empty file, or one naming no process, yields pid 0 and so counts as Stale.
    return pid > 0 && processIsAlive(pid) ? LockState::Held : LockState::Stale;
}

std::vector<std::string> deviceNames(const std::string& devicePath) {
    std::vector<std::string> names{lastComponent(devicePath)};
    std::error_code error;
    // symlink_status looks at the link itself, where status would follow it. A link /dev/modem to
    // ttyS0 gives "modem" and "ttyS0"; a dangling one keeps only its own name.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(devicePath, error))) {
        const auto target = std::filesystem::canonical(devicePath, error);
        if (!error) {
            std::string name = lastComponent(target.string());
            if (name != names.front())
                names.push_back(std::move(name));
        }
    }
    return names;
}

} // namespace

std::string serialLockDirectory() {
    const char* value = std::getenv("VOKITRA_LOCK_DIR");
    return value != nullptr && *value != '\0' ? std::string(value)
                                              : std::string(kDefaultLockDirectory);
}

long lockFilePid(std::string_view bytes) {
    const bool ascii = bytes.find_first_not_of(" \t\n0123456789") == std::string_view::npos;
    // One byte that is neither blank nor digit marks the binary form, read in the machine's own
    // byte order.
    if (!ascii) {
        int pid = 0;
        if (bytes.size() != sizeof pid)
            return 0;
        std::memcpy(&pid, bytes.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    long pid = 0;
    bool digits = false;
    for (const char c : bytes) {
        if (c >= '0' && c <= '9') {
            digits = true;
            pid = pid * 10 + (c - '0');
            // Tested after each digit, so a long run of digits is refused before pid can grow past
            // a 32-bit int.
            if (pid > 0x7fffffffL)
                return 0;
        } else if (digits) {
            // "      1234\n" skips the leading blanks and ends at the newline with 1234; "12 34"
            // gives 12.
            break;
        }
    }
    return pid;
}

bool serialDeviceLockedByOtherProgram(const std::string& devicePath) {
    const std::string directory = serialLockDirectory();
    for (const std::string& name : deviceNames(devicePath)) {
        if (name.empty() || name == "/" || name == "." || name == "..")
            continue;
        const std::string lockPath = directory + "/" + std::string(kLockPrefix) + name;
        if (lockState(lockPath) == LockState::Held)
            return true;
    }
    return false;
}

} // namespace platform
