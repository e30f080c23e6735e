// Files through one small layer: errno becomes the program's code, and open files are known.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "platform/termination.h"

namespace platform {

namespace {

// Every open File, so that closing all channels reaches files whose owners are still alive.
std::vector<File*>& openFiles() {
    static std::vector<File*> files;
    return files;
}

bool parentDirectoryExists(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Once the program is ending, a write to a pipe, a terminal or a device that would have to wait
// for its reader is not made: no signal would come to end that wait.
void throwIfWriteWouldWaitWhileEnding(int fd) {
    if (platform::pendingTerminationSignal() == 0)
        return;
    pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
    if (::poll(&entry, 1, 0) != 1 || (entry.revents & POLLOUT) == 0)
        platform::throwIfTerminationRequested();
}

} // namespace

void throwFileError(int err, const std::string& path) {
    throw PlatformError(fileErrorCode(err, path), path + ": " + diagnostics::reason(err));
}

int fileErrorCode(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        return parentDirectoryExists(path) ? code::kFileNotFound : code::kPathNotFound;
    case ENOTDIR:
        return code::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return code::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return code::kPermissionDenied;
    case ENOMEDIUM:
        return code::kDiskNotReady;
    case EIO:
        return code::kDiskMediaError;
    case ENAMETOOLONG:
    case EINVAL:
        return code::kBadFileName;
    case EMFILE:
    case ENFILE:
        return code::kTooManyFiles;
    default:
        return code::kPathFileAccessError;
    }
}

bool unreadFifo(int err, const std::string& path) {
    struct stat st {};
    return err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

int deviceErrorCode(int err) {
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return code::kDeviceUnavailable;
    case EACCES:
    case EPERM:
    case EBUSY:
        return code::kPermissionDenied;
    case EIO:
        return code::kDeviceIoError;
    default:
        return code::kDeviceIoError;
    }
}

File File::open(const std::string& path, Mode mode) {
    // Never a wait in the open itself: a FIFO without its other end would hold it for good, and
    // no signal ends it. A terminal named as a file does not become the controlling one.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= O_CREAT | O_RDWR;
        break;
    case Mode::WriteTruncateCreate:
        flags |= O_CREAT | O_WRONLY | O_TRUNC;
        break;
    case Mode::ReadOnly:
        flags |= O_RDONLY;
        break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && retryInterrupted(errno));
    if (fd < 0) {
        const int err = errno;
        if (unreadFifo(err, path))
            throw PlatformError(code::kPathFileAccessError, path + ": " + std::string(kUnreadFifo));
        throwFileError(err, path);
    }
    // A directory opens read-only on Linux but never for writing; make both modes agree.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw PlatformError(code::kPathFileAccessError, path + ": is a folder");
    }
    File file(fd, path);
    file.regular_ = S_ISREG(st.st_mode);
    if (mode == Mode::WriteTruncateCreate && !file.regular_) {
        // What is written waits for a slow reader of a FIFO or a device, as it would have
        // without the flag; a termination signal still ends that wait. Such a file has no
        // positions to write at.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file.sequential_ = true;
    }
    return file;
}

File File::standardOutput() {
    const std::string name = "standard output";
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwFileError(errno, name);
    File file(fd, name);
    file.sequential_ = true;
    struct stat st {};
    file.regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return file;
}

File::File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    registerOpen();
}

File::File(File&& other) noexcept
    : fd_(other.fd_), sequential_(other.sequential_), regular_(other.regular_),
      appendOffset_(other.appendOffset_), path_(std::move(other.path_)) {
    if (fd_ >= 0) {
        other.unregister();
        other.fd_ = -1;
        registerOpen();
    }
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        closeQuietly();
        fd_ = other.fd_;
        sequential_ = other.sequential_;
        regular_ = other.regular_;
        appendOffset_ = other.appendOffset_;
        path_ = std::move(other.path_);
        if (fd_ >= 0) {
            other.unregister();
            other.fd_ = -1;
            registerOpen();
        }
    }
    return *this;
}

File::~File() {
    closeQuietly();
}

void File::registerOpen() noexcept {
    openFiles().push_back(this);
}

void File::unregister() noexcept {
    auto& files = openFiles();
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

std::int64_t File::length() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throwFileError(errno, path_);
    return st.st_size;
}

std::size_t File::readAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && retryInterrupted(errno))
            continue;
        if (n < 0)
            throwFileError(errno, path_);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void File::writeAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
    writeEvery(bytes, offset);
}

void File::append(std::span<const std::uint8_t> bytes) {
    if (sequential_) {
        writeEvery(bytes, -1);
        return;
    }
    writeEvery(bytes, appendOffset_);
    appendOffset_ += static_cast<std::int64_t>(bytes.size());
}

void File::writeEvery(std::span<const std::uint8_t> bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!regular_)
            throwIfWriteWouldWaitWhileEnding(fd_);
        const ssize_t n =
            offset < 0 ? ::write(fd_, bytes.data() + done, bytes.size() - done)
                       : ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && retryInterrupted(errno))
            continue;
        if (n < 0)
            throwFileError(errno, path_);
        // A zero-length write of a non-empty buffer means no room is left.
        if (n == 0)
            throw PlatformError(code::kDiskFull, path_ + ": no room left");
        done += static_cast<std::size_t>(n);
    }
}

void File::close() {
    if (fd_ < 0)
        return;
    const int fd = fd_;
    fd_ = -1;
    unregister();
    const int syncResult = ::fsync(fd);
    const int syncErrno = errno;
    const int closeResult = ::close(fd);
    const int closeErrno = errno;
    // Some file systems (pipes, /dev/null) cannot sync; that loses nothing.
    if (syncResult != 0 && syncErrno != EINVAL && syncErrno != EROFS)
        throwFileError(syncErrno, path_);
    if (closeResult != 0 && closeErrno != EINTR)
        throwFileError(closeErrno, path_);
}

void File::closeQuietly() noexcept {
    if (fd_ < 0)
        return;
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
    unregister();
}

void closeAllFiles() noexcept {
    // Copy first: closing a file removes it from the list.
    const std::vector<File*> files = openFiles();
    for (File* file : files)
        file->closeQuietly();
}

int openFileCount() noexcept {
    return static_cast<int>(openFiles().size());
}

} // namespace platform
