// A tiny file system of its own, to fill a disk for real; mounting needs privileges.
#pragma once

#include <filesystem>

namespace testing_support {

class SmallTmpfs {
public:
    // Mounts a tmpfs of sizeBytes (rounded up to whole pages) on a new directory under parent.
    SmallTmpfs(const std::filesystem::path& parent, int sizeBytes);
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs();

    // False when the mount was refused (no privileges); the test then skips.
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

} // namespace testing_support
