// The search for a terminal type's entry over $TERMINFO, ~/.terminfo and $TERMINFO_DIRS, set
// any way over folders that exist or not: the entry loaded is the one of the first folder in
// that order that holds it, under its first letter or that letter's code in hex.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "terminal/terminfo.h"

namespace {

namespace fs = std::filesystem;
namespace terminfo = terminal::terminfo;

// A compiled entry of the legacy format with one number: cols, which names the folder it is in.
std::string entry(const std::string& name, int cols) {
    std::string bytes;
    const auto put16 = [&bytes](int v) {
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    const int namesSize = static_cast<int>(name.size()) + 1;
    for (const int v : {0432, namesSize, 0, 1, 0, 0})
        put16(v);
    bytes += name;
    bytes.push_back('\0');
    if (bytes.size() % 2 != 0)
        bytes.push_back('\0');
    put16(cols);
    return bytes;
}

// The folders a search may name: each holds its own copies of some of the types, cols giving
// which folder a copy is from. "missing" does not exist.
struct Folder {
    const char* name;
    int cols;
    std::vector<const char*> types; // kept under the first letter; a "+" before it: in hex
};
const std::array kFolders = {
    Folder{"a", 1, {"vokfuzz-x", "+Vz"}},
    Folder{"b", 2, {"vokfuzz-x", "vokfuzz-y", "Vz"}},
    Folder{"c", 3, {"+vokfuzz-y"}},
    Folder{"home/.terminfo", 4, {"vokfuzz-y", "+vokfuzz-x"}},
    Folder{"empty", 0, {}},
    Folder{"missing", 0, {}},
};
constexpr std::array<const char*, 7> kTypes = {"vokfuzz-x",   "vokfuzz-y", "Vz", "vokfuzz-z",
                                               "v/vokfuzz-x", "..",        ""};
// The system's folders exist but hold none of the types above.
constexpr std::array<const char*, 3> kSystemFolders = {"/etc/terminfo", "/lib/terminfo",
                                                       "/usr/share/terminfo"};

fs::path folderPath(std::size_t which) {
    return fuzzing::scratchFolder() / kFolders[which].name;
}

void makeFolders() {
    for (const Folder& folder : kFolders) {
        if (std::string_view(folder.name) == "missing")
            continue;
        fs::create_directories(fuzzing::scratchFolder() / folder.name);
        for (std::string type : folder.types) {
            const bool hex = type[0] == '+';
            if (hex)
                type.erase(0, 1);
            char code[3];
            std::snprintf(code, sizeof code, "%02x", static_cast<unsigned char>(type[0]));
            const fs::path sub = fuzzing::scratchFolder() / folder.name /
                                 (hex ? std::string(code) : std::string(1, type[0]));
            fs::create_directories(sub);
            fuzzing::writeFile(sub / type, entry(type, folder.cols));
        }
    }
}

// Where the type is, by the order the terminal libraries search.
struct Expected {
    terminfo::LoadResult result = terminfo::LoadResult::NoDatabase;
    int cols = -1;
};

Expected expected(const std::vector<std::string>& order, const std::string& type) {
    Expected e;
    if (type.empty() || type.find('/') != std::string::npos || type == "." || type == "..")
        return Expected{.result = terminfo::LoadResult::UnknownType};
    for (const std::string& folder : order) {
        if (!fs::is_directory(folder))
            continue;
        e.result = terminfo::LoadResult::UnknownType;
        for (const Folder& f : kFolders) {
            if (folder != (fuzzing::scratchFolder() / f.name).string())
                continue;
            for (std::string held : f.types)
                if ((held[0] == '+' ? held.substr(1) : held) == type)
                    return Expected{.result = terminfo::LoadResult::Loaded, .cols = f.cols};
        }
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool made = (makeFolders(), true);
    (void)made;
    if (size < 3)
        return 0;
    // One byte each for TERMINFO, HOME and the type; then a part of TERMINFO_DIRS a byte.
    std::vector<std::string> order;
    const auto folderOf = [](std::uint8_t b) { return folderPath(b % kFolders.size()).string(); };
    const std::uint8_t own = data[0] % (kFolders.size() + 2);
    if (own < kFolders.size()) {
        ::setenv("TERMINFO", folderOf(own).c_str(), 1);
        order.push_back(folderOf(own));
    } else if (own == kFolders.size()) {
        ::setenv("TERMINFO", "", 1);
    } else {
        ::unsetenv("TERMINFO");
    }
    const std::uint8_t home = data[1] % 4;
    if (home == 0) {
        ::setenv("HOME", (fuzzing::scratchFolder() / "home").c_str(), 1);
        order.push_back((fuzzing::scratchFolder() / "home/.terminfo").string());
    } else if (home == 1) {
        ::setenv("HOME", (fuzzing::scratchFolder() / "missing").c_str(), 1);
        order.push_back((fuzzing::scratchFolder() / "missing/.terminfo").string());
    } else if (home == 2) {
        ::setenv("HOME", "", 1);
    } else {
        ::unsetenv("HOME");
    }
    const std::string type = kTypes[data[2] % kTypes.size()];
    std::string dirs;
    std::vector<std::string> parts;
    for (std::size_t i = 3; i < size; ++i) {
        const std::uint8_t b = data[i] % (kFolders.size() + 1);
        parts.push_back(b < kFolders.size() ? folderOf(b) : "");
        dirs += (i > 3 ? ":" : "") + parts.back();
    }
    if (size > 3 && dirs.empty() && parts.size() == 1) {
        ::setenv("TERMINFO_DIRS", "", 1); // set and empty: as if unset
        parts = {""};
    } else if (size > 3) {
        ::setenv("TERMINFO_DIRS", dirs.c_str(), 1);
    } else {
        ::unsetenv("TERMINFO_DIRS");
        parts = {""};
    }
    for (const std::string& part : parts) {
        if (part.empty())
            order.insert(order.end(), kSystemFolders.begin(), kSystemFolders.end());
        else
            order.push_back(part);
    }

    const Expected want = expected(order, type);
    terminfo::Description description;
    const terminfo::LoadResult got = terminfo::load(type, description);
    const int cols = got == terminfo::LoadResult::Loaded ? description.number("cols") : -1;
    if (got != want.result || cols != want.cols) {
        std::fprintf(stderr, "type \"%s\" TERMINFO_DIRS \"%s\": result %d cols %d, not %d %d\n",
                     type.c_str(), dirs.c_str(), static_cast<int>(got), cols,
                     static_cast<int>(want.result), want.cols);
        std::abort();
    }
    return 0;
}
