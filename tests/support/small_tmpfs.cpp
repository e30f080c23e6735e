// Mounting and detaching the tiny tmpfs.
#include "support/small_tmpfs.h"

#include <string>
#include <sys/mount.h>

namespace testing_support {

// Mounts a size-limited tmpfs and remembers whether that worked, so the destructor detaches only a
// mount of its own.
SmallTmpfs::SmallTmpfs(const std::filesystem::path& parent, int sizeBytes)
    : path_(parent / "small-disk") {
    std::filesystem::create_directories(path_);
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0777";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
    // Detaching succeeds even while files on it are open, where a plain unmount would report it
    // busy.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

} // namespace testing_support
