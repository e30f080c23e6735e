// Test programs run side by side and all take lock files for pseudo-terminals, whose numbers
// the kernel hands out again as soon as one is closed. In one shared directory a test could
// meet the lock another test still holds for a number it has just been given, and be refused.
// Each test process therefore locks in a directory of its own below the one the build names;
// the programs it starts inherit it. A test that names its own directory still overrides it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class OwnLockDirectory {
public:
    OwnLockDirectory() {
        const char* root = std::getenv("VOKITRA_LOCK_DIR");
        if (root == nullptr || *root == '\0')
            return;
        path_ = std::filesystem::path(root) / ("process-" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::create_directories(path_, error);
        if (error) {
            path_.clear();
            return;
        }
        ::setenv("VOKITRA_LOCK_DIR", path_.c_str(), 1);
    }
    ~OwnLockDirectory() {
        if (path_.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    OwnLockDirectory(const OwnLockDirectory&) = delete;
    OwnLockDirectory& operator=(const OwnLockDirectory&) = delete;

private:
    std::filesystem::path path_;
};

const OwnLockDirectory ownLockDirectory;

} // namespace
