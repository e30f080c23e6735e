// Finds UUCP lock files of live processes for a serial device, so that a port another program
// has claimed is reported as refused instead of being shared.
#include "ports/serial_lock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "platform/termination.h"

namespace ports {

namespace {

constexpr std::array<std::string_view, 2> kLockDirectories{"/run/lock", "/var/lock"};
constexpr std::string_view kLockPrefix = "LCK..";

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool processIsAlive(long pid) {
    // EPERM: the process exists but belongs to someone else, which still makes the lock live.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Foreign: something other than a lock file stands at the name.
enum class LockState { Absent, Stale, Held, Foreign };

struct LockLook {
    LockState state = LockState::Absent;
    // For Foreign: what stands there, for the message that names it.
    std::string what;
    // For Held: the process the lock names, 0 when it could not be read.
    long pid = 0;
};

std::string_view kindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

LockLook lookAtLock(const std::string& lockPath) {
    // Neither followed nor waited on: the lock folder is writable by every user, and a symbolic
    // link or a FIFO planted there must neither lead the program to another file nor hold it
    // in open(2), where no signal would end the wait.
    int fd;
    do {
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    } while (fd < 0 && platform::retryInterrupted(errno));
    if (fd < 0) {
        const int err = errno;
        // No lock file can have a name this long, so no other program holds one by it.
        if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG)
            return {};
        // A lock we may not read cannot be shown to be stale, so it is respected.
        if (err == EACCES || err == EPERM)
            return {.state = LockState::Held, .what = {}};
        if (err == ELOOP)
            return {.state = LockState::Foreign, .what = "a symbolic link"};
        if (err == ENXIO)
            return {.state = LockState::Foreign, .what = "a socket"};
        return {.state = LockState::Foreign,
                .what = "unreadable (" + platform::diagnostics::reason(err) + ")"};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {.state = LockState::Foreign, .what = std::string(kindOfFile(st.st_mode))};
    }
    std::array<char, 64> buffer{};
    ssize_t n;
    do {
        n = ::read(fd, buffer.data(), buffer.size());
    } while (n < 0 && platform::retryInterrupted(errno));
    ::close(fd);
    if (n < 0)
        return {.state = LockState::Held, .what = {}};
    const long pid = lockFilePid(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // Our own pid in a lock we have not made is a lock of an earlier process that had the same
    // number (a new container numbers its processes afresh): stale, not ours to respect.
    const bool held = pid > 0 && pid != ::getpid() && processIsAlive(pid);
    return {.state = held ? LockState::Held : LockState::Stale, .what = {}, .pid = held ? pid : 0};
}

void addName(std::vector<std::string>& names, const std::string& name) {
    if (name.empty() || name == "/" || name == "." || name == "..")
        return;
    for (const std::string& known : names)
        if (known == name)
            return;
    names.push_back(name);
}

// Both names a device below a subfolder of /dev is known by: "3" and "pts_3".
void addNames(std::vector<std::string>& names, const std::string& path) {
    addName(names, lastComponent(path));
    constexpr std::string_view kDevices = "/dev/";
    if (path.starts_with(kDevices)) {
        std::string below = path.substr(kDevices.size());
        if (below.find('/') != std::string::npos) {
            std::replace(below.begin(), below.end(), '/', '_');
            addName(names, below);
        }
    }
}

std::string lockPathFor(const std::string& directory, const std::string& name) {
    return directory + "/" + std::string(kLockPrefix) + name;
}

// The UUCP form: the pid right-aligned in ten columns and a newline.
std::string lockFileText() {
    const std::string pid = std::to_string(::getpid());
    return std::string(pid.size() < 10 ? 10 - pid.size() : 0, ' ') + pid + "\n";
}

// Writes a temporary file and links it to the lock's name, so that the lock appears whole or
// not at all and two programs cannot both create it. Returns 0 or errno (EEXIST: it is there).
int createLockFile(const std::string& directory, const std::string& lockPath) {
    const std::string temporary =
        directory + "/LTMP." + std::to_string(::getpid()) + "." + lastComponent(lockPath);
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && platform::retryInterrupted(errno));
    if (fd < 0)
        return errno;
    const std::string text = lockFileText();
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int writeErrno = errno;
    ::close(fd);
    int result = written ? 0 : (writeErrno != 0 ? writeErrno : EIO);
    if (result == 0 && ::link(temporary.c_str(), lockPath.c_str()) != 0)
        result = errno;
    ::unlink(temporary.c_str());
    return result;
}

bool refusedByDirectory(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR ||
           err == ENOSPC || err == EDQUOT;
}

} // namespace

std::string serialLockDirectory() {
    const char* value = std::getenv("VOKITRA_LOCK_DIR");
    if (value != nullptr && *value != '\0')
        return value;
    std::error_code error;
    for (const std::string_view directory : kLockDirectories)
        if (std::filesystem::is_directory(directory, error))
            return std::string(directory);
    return std::string(kLockDirectories.back());
}

std::vector<std::string> serialLockNames(const std::string& devicePath) {
    std::vector<std::string> names;
    addNames(names, devicePath);
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(devicePath, error))) {
        const auto target = std::filesystem::canonical(devicePath, error);
        if (!error)
            addNames(names, target.string());
    }
    return names;
}

SerialLockFile::SerialLockFile(const std::string& devicePath) {
    const std::string directory = serialLockDirectory();
    for (const std::string& name : serialLockNames(devicePath)) {
        const std::string lockPath = lockPathFor(directory, name);
        // Twice at most: a stale lock found at the link is removed and the link tried again.
        int err = EEXIST;
        for (int attempt = 0; attempt < 2 && err == EEXIST; ++attempt) {
            const LockLook look = lookAtLock(lockPath);
            if (look.state == LockState::Held || look.state == LockState::Foreign) {
                release();
                // Who holds it, as the lock names it: the user can find that process, where a
                // refusal alone would send them to the device's permissions.
                const std::string holder =
                    look.pid > 0 ? "process " + std::to_string(look.pid) : "another program";
                throw platform::PlatformError(
                    platform::code::kPermissionDenied,
                    look.state == LockState::Held
                        ? devicePath + " is in use by " + holder + " (" + lockPath + ")"
                        : lockPath + " is " + look.what +
                              ", not a lock file: remove it, unless a program of yours put it "
                              "there");
            }
            if (look.state == LockState::Stale) {
                platform::diagnostics::line("lock " + lockPath + ": stale, replaced");
                ::unlink(lockPath.c_str());
            }
            err = createLockFile(directory, lockPath);
        }
        if (err == 0) {
            created_.push_back(lockPath);
            continue;
        }
        if (err == ENAMETOOLONG) {
            platform::diagnostics::line("lock " + lockPath + ": no lock file can have this name");
            continue;
        }
        if (err == EEXIST || !refusedByDirectory(err)) {
            release();
            throw platform::PlatformError(platform::code::kPermissionDenied,
                                          lockPath + ": " + platform::diagnostics::reason(err));
        }
        platform::diagnostics::line("lock " + lockPath + ": not written (" +
                                    platform::diagnostics::reason(err) +
                                    "); going on with flock and TIOCEXCL");
        return;
    }
    for (const std::string& lockPath : created_)
        platform::diagnostics::line("lock " + lockPath + ": held");
}

SerialLockFile::~SerialLockFile() {
    release();
}

void SerialLockFile::release() noexcept {
    for (const std::string& lockPath : created_)
        ::unlink(lockPath.c_str());
    created_.clear();
}

long lockFilePid(std::string_view bytes) {
    const bool ascii = bytes.find_first_not_of(" \t\n0123456789") == std::string_view::npos;
    if (!ascii) {
        int pid = 0;
        if (bytes.size() != sizeof pid)
            return 0;
        std::memcpy(&pid, bytes.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    // Counted in 64 bits whatever a long holds: where it holds 32 (armhf), a long run of digits
    // would overflow it before any test against the largest process id could see that.
    std::int64_t pid = 0;
    bool digits = false;
    for (const char c : bytes) {
        if (c >= '0' && c <= '9') {
            digits = true;
            pid = pid * 10 + (c - '0');
            if (pid > std::numeric_limits<pid_t>::max())
                return 0;
        } else if (digits) {
            break;
        }
    }
    return static_cast<long>(pid);
}

bool serialDeviceLockedByOtherProgram(const std::string& devicePath) {
    const std::string directory = serialLockDirectory();
    for (const std::string& name : serialLockNames(devicePath)) {
        // Something that is no lock file keeps the program out too, so it counts as in use.
        const LockState state = lookAtLock(lockPathFor(directory, name)).state;
        if (state == LockState::Held || state == LockState::Foreign)
            return true;
    }
    return false;
}

} // namespace ports
