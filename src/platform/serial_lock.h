// The UUCP lock-file convention: whether another live program has claimed a serial device.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Where lock files live: VOKITRA_LOCK_DIR when set and not empty, else /var/lock.
std::string serialLockDirectory();

// The process id a lock file's bytes name: ten ASCII digits (padded with blanks) or, in the
// older binary form, a native int. 0 when the bytes name none.
long lockFilePid(std::string_view bytes);

// True when a live process holds LCK..name for the device under any name it is known by: the
// path's own last component and, when the path is a symbolic link, its final target's.
bool serialDeviceLockedByOtherProgram(const std::string& devicePath);

} // namespace platform
