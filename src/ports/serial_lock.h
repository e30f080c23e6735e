// The UUCP lock-file convention: whether another live program has claimed a serial device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ports {

// Where lock files live: VOKITRA_LOCK_DIR when set and not empty, else /run/lock where the
// machine has it, else /var/lock.
std::string serialLockDirectory();

// The names a device's lock files have: the last component of the path and of its final
// target when it is a symbolic link, and for a device in a subfolder of /dev the path below
// /dev with each "/" turned into "_" (pts/3 is also pts_3).
std::vector<std::string> serialLockNames(const std::string& devicePath);

// The program's own claim on a device, LCK..name with the pid in ten columns and a newline,
// under every name serialLockNames gives; removed again when this ends. A stale lock (its
// process is gone) is replaced. Throws PlatformError 70 when a live process holds one, or when
// something that is no lock file (a symbolic link, a FIFO, a folder) stands at a lock's name,
// with that name in the message; such a thing is never followed or waited on. A name too long
// for any file is passed over: no other program can hold a lock by it either. Where
// the lock directory refuses the files the program goes on without them (flock and TIOCEXCL
// still keep other programs out) and says so in the diagnostics log.
class SerialLockFile {
public:
    explicit SerialLockFile(const std::string& devicePath);
    SerialLockFile(const SerialLockFile&) = delete;
    SerialLockFile& operator=(const SerialLockFile&) = delete;
    ~SerialLockFile();

    // The lock files this claim made.
    const std::vector<std::string>& paths() const noexcept { return created_; }

private:
    void release() noexcept;

    std::vector<std::string> created_;
};

// The process id a lock file's bytes name: ten ASCII digits (padded with blanks) or, in the
// older binary form, a native int. 0 when the bytes name none.
long lockFilePid(std::string_view bytes);

// True when a live process holds LCK..name for the device under any name serialLockNames gives.
bool serialDeviceLockedByOtherProgram(const std::string& devicePath);

} // namespace ports
