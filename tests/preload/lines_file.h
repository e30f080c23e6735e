// The fake modem lines' files: a few decimal numbers, read and changed under a flock.
//
// The preloaded library and the tests that play a line's far end share these files. Every change
// is a read-modify-write under an exclusive lock, and every read takes a shared one, so two
// writers never undo each other's change and nobody reads a half-written file. The file is
// rewritten in place, never replaced, because a lock holds the file it was taken on.
#pragma once

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fake_modem {

// The files hold one number (a single port's lines) or a few (the two ends of a null-modem
// cable: what each drives, and how often each line changed); missing numbers read as 0.
using LineWords = std::array<int, 6>;

class LockedFile {
public:
    // create: a missing file starts with every number 0 (a cable nobody has driven yet).
    LockedFile(const char* path, bool exclusive, bool create = false) {
        const int flags = (exclusive ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | O_CLOEXEC;
        do {
            fd_ = ::open(path, flags, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        int locked;
        do {
            locked = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile() {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }

    bool valid() const { return fd_ >= 0; }
    int error() const { return error_; }

    bool read(LineWords& words) const {
        std::array<char, 128> text{};
        const ssize_t n = ::pread(fd_, text.data(), text.size() - 1, 0);
        if (n < 0)
            return false;
        words = {};
        char* at = text.data();
        for (int& word : words) {
            char* end = nullptr;
            const long value = std::strtol(at, &end, 10);
            if (end == at)
                break;
            word = static_cast<int>(value);
            at = end;
        }
        return true;
    }

    // A record of fixed length, blank-padded: rewriting it never shortens the file, which on
    // some file systems costs far more than the write itself.
    bool write(const LineWords& words, int count) const {
        constexpr int kRecord = 64;
        std::array<char, kRecord + 1> text{};
        int length = 0;
        for (int i = 0; i < count; ++i)
            length += std::snprintf(text.data() + length, text.size() - length, "%s%d",
                                    i == 0 ? "" : " ", words[i]);
        while (length < kRecord - 1)
            text[length++] = ' ';
        text[length++] = '\n';
        return ::pwrite(fd_, text.data(), static_cast<std::size_t>(length), 0) == length;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Applies change to the file's numbers under the lock and writes back count of them.
template <typename Change>
bool updateLines(const char* path, int count, Change&& change, bool create = false) {
    const LockedFile file(path, true, create);
    LineWords words{};
    if (!file.valid() || !file.read(words))
        return false;
    change(words);
    return file.write(words, count);
}

// missingIsZero: a file nobody has written yet reads as all 0 (a cable nobody has driven).
inline bool readLines(const char* path, LineWords& words, bool missingIsZero = false) {
    const LockedFile file(path, false);
    if (file.valid())
        return file.read(words);
    words = {};
    return missingIsZero && file.error() == ENOENT;
}

// A test playing a port's far end sets the lines the port reads, keeping those it drives; the
// file of a single port's lines is made when missing.
inline bool setInputLines(const char* path, int inputs) {
    constexpr int kDriven = TIOCM_DTR | TIOCM_RTS;
    return updateLines(
        path, 1, [&](LineWords& words) { words[0] = (words[0] & kDriven) | (inputs & ~kDriven); },
        true);
}

} // namespace fake_modem
