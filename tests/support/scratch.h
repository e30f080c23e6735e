// Scratch state for a test: an environment variable set for a while, no core files for a while,
// and a folder removed after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

// Two guards change the test's surroundings in the constructor and undo it in the destructor, even
// when a test leaves early. One sets or unsets an environment variable, and the other creates a
// folder and deletes it with its contents. Neither can be copied, as a second owner would undo the
// same change twice.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied because setenv may invalidate the pointer from getenv. An unset
        // variable stays nullopt and is unset again later, unlike one set to an empty string.
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(old_); }

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// While it lives, the processes the test starts write no core file: one ended by SIGQUIT would,
// where the machine lets it.
class NoCoreFiles {
public:
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &old_);
        rlimit none = old_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
    }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &old_); }

private:
    rlimit old_{};
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vokitra-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary directory");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // An exception leaving a destructor would end the program, so a failed removal is ignored.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

} // namespace testing_support
