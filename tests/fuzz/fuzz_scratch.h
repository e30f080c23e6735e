// A scratch folder for the fuzz targets that read files, in memory where the machine has a tmpfs
// for it, made once per process and removed at its exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fuzzing {

inline std::filesystem::path madeScratchFolder() {
    namespace fs = std::filesystem;
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "vokitra-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = madeScratchFolder();
    // Registered once the folder's name is made, so that it runs before the name is gone.
    static const bool removedAtExit =
        std::atexit([] { std::filesystem::remove_all(scratchFolder()); }) == 0;
    (void)removedAtExit;
    return folder;
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace fuzzing
