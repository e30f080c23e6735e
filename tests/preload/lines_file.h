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
#include <linux/serial.h>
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
        std::size_t length = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
            length += static_cast<std::size_t>(std::snprintf(
                text.data() + length, text.size() - length, "%s%d", i == 0 ? "" : " ", words[i]));
        while (length < kRecord - 1)
            text[length++] = ' ';
        text[length++] = '\n';
        return ::pwrite(fd_, text.data(), length, 0) == static_cast<ssize_t>(length);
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

inline constexpr int kDrivenLines = TIOCM_DTR | TIOCM_RTS;

// The lines a port drives after a TIOCMSET, TIOCMBIS or TIOCMBIC; a TIOCMSET that also names
// input lines (QEMU's does) changes only the driven ones.
inline int drivenAfter(unsigned long request, int driven, int argument) {
    if (request == TIOCMSET)
        return argument & kDrivenLines;
    if (request == TIOCMBIS)
        return driven | (argument & kDrivenLines);
    return driven & ~argument;
}

// One end of pseudo-terminal number: its master or its slave.
struct CableEnd {
    unsigned number;
    bool master;
};

// The null-modem cable between the two ends of a pseudo-terminal, in the file pts-N of a
// folder: what each end drives, then how often each end changed RTS and DTR, for the other
// end's TIOCGICOUNT and TIOCMIWAIT.
class Cable {
public:
    Cable(const char* folder, CableEnd end) : end_(end) {
        std::snprintf(path_.data(), path_.size(), "%s/pts-%u", folder, end.number);
    }

    // What this end sees: its own driven lines, and the other end's as the inputs they feed.
    int seen(const LineWords& words) const {
        const int other = words[otherWord(kMasterDriven)];
        int lines = words[word(kMasterDriven)] & kDrivenLines;
        if (other & TIOCM_DTR)
            lines |= TIOCM_DSR | TIOCM_CD;
        if (other & TIOCM_RTS)
            lines |= TIOCM_CTS;
        return lines;
    }
    // The changes of the lines this end reads, as a UART's driver counts them.
    serial_icounter_struct counts(const LineWords& words) const {
        serial_icounter_struct counts{};
        counts.cts = words[otherWord(kMasterRts)];
        counts.dsr = counts.dcd = words[otherWord(kMasterDtr)];
        return counts;
    }
    bool read(LineWords& words) const { return readLines(path_.data(), words, true); }

    // A modem-control request of this end's.
    bool drive(unsigned long request, int argument) const {
        return updateLines(
            path_.data(), kWords,
            [&](LineWords& words) {
                int& driven = words[word(kMasterDriven)];
                const int next = drivenAfter(request, driven, argument);
                if ((next ^ driven) & TIOCM_RTS)
                    ++words[word(kMasterRts)];
                if ((next ^ driven) & TIOCM_DTR)
                    ++words[word(kMasterDtr)];
                driven = next;
            },
            true);
    }

private:
    enum Word { kMasterDriven, kSlaveDriven, kMasterRts, kSlaveRts, kMasterDtr, kSlaveDtr, kWords };
    std::size_t word(Word masterWord) const {
        return static_cast<std::size_t>(end_.master ? masterWord : masterWord + 1);
    }
    std::size_t otherWord(Word masterWord) const {
        return static_cast<std::size_t>(end_.master ? masterWord + 1 : masterWord);
    }

    std::array<char, 4096> path_{};
    CableEnd end_;
};

// A test playing a port's far end sets the lines the port reads, keeping those it drives; the
// file of a single port's lines is made when missing.
inline bool setInputLines(const char* path, int inputs) {
    return updateLines(
        path, 1,
        [&](LineWords& words) { words[0] = (words[0] & kDrivenLines) | (inputs & ~kDrivenLines); },
        true);
}

} // namespace fake_modem
