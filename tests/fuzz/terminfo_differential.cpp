// The program's terminfo reader against the terminal library over every compiled entry installed:
// every capability the program asks for and every extended name, as read and as filled in with
// the values the renderer passes. Prints each disagreement and a count; status 1 when any.
//
// Where the program differs from the library by design, the comparison follows the program:
// a parameter that %c makes 0 is sent as 0200 (the library's string ends there instead), and the
// static variables %PA to %PZ start from 0 at every string (the library keeps them from one call
// to the next, so each call is compared with a library that has just set the entry up).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits.h>
#include <optional>
#include <string>
#include <vector>

#include "terminal/terminfo.h"

#include "terminal_library.h"

// Frees what _nc_read_entry filled in.
extern "C" void _nc_free_termtype(TERMTYPE* entry);

// The library's own allocations, some of which it never frees, are not the program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libtinfo.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

namespace fs = std::filesystem;
namespace terminfo = terminal::terminfo;

constexpr const char* kFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// The standard capabilities the program asks for.
constexpr const char* kFlags[] = {"am", "xenl", "bce"};
constexpr const char* kNumbers[] = {"cols", "lines", "colors"};
constexpr const char* kStrings[] = {
    "bel",  "cr",    "csr", "clear", "el",   "hpa",   "cup",  "civis", "cub1",  "cnorm", "blink",
    "bold", "smcup", "rev", "ech",   "sgr0", "rmcup", "ich1", "rmkx",  "smkx",  "cud",   "ich",
    "indn", "cub",   "cuf", "cuu",   "vpa",  "ind",   "smam", "rmam",  "setaf", "setab"};

// Rows, columns, counts and colours, as the renderer passes them.
constexpr int kFirstValues[] = {0, 1, 7, 8, 9, 15, 16, 24, 29, 79, 255, 999};
constexpr int kSecondValues[] = {0, 1, 24, 29, 79, 999};

std::string withoutPadding(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<' && std::strchr(p, '>') != nullptr) {
            p = std::strchr(p, '>');
            continue;
        }
        out.push_back(*p);
    }
    return out;
}

bool present(const char* text) {
    return text != nullptr && text != reinterpret_cast<const char*>(-1);
}

// One entry as the library reads it: set up as the terminal (setupterm), or, for the hardcopy
// and generic types that setupterm refuses, read as it stands (_nc_read_entry).
class LibraryEntry {
public:
    LibraryEntry(const std::string& type) : type_(type) {
        int status = 0;
        if (setupterm(type.c_str(), -1, &status) == 0) {
            terminal_ = cur_term;
            entry_ = &cur_term->type;
        } else if (char file[PATH_MAX]; _nc_read_entry(type.c_str(), file, &read_) == 1) {
            entry_ = &read_;
        }
    }
    ~LibraryEntry() {
        if (terminal_ != nullptr) {
            _nc_free_tparm(terminal_);
            del_curterm(terminal_);
        } else if (entry_ != nullptr) {
            _nc_free_termtype(&read_);
        }
    }
    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;

    bool loaded() const { return entry_ != nullptr; }

    bool flag(const char* name) const {
        if (terminal_ != nullptr)
            return tigetflag(name) > 0;
        const auto at = index(boolnames, BOOLCOUNT, 0, entry_->ext_Booleans, name);
        return at && entry_->Booleans[*at] > 0;
    }
    int number(const char* name) const {
        if (terminal_ != nullptr)
            return tigetnum(name);
        const auto at = index(numnames, NUMCOUNT, entry_->ext_Booleans, entry_->ext_Numbers, name);
        return at ? std::max(-1, static_cast<int>(entry_->Numbers[*at])) : -1;
    }
    std::string text(const char* name) const {
        const char* text = nullptr;
        if (terminal_ != nullptr) {
            text = tigetstr(name);
        } else if (const auto at =
                       index(strnames, STRCOUNT, entry_->ext_Booleans + entry_->ext_Numbers,
                             entry_->ext_Strings, name)) {
            text = entry_->Strings[*at];
        }
        return present(text) ? withoutPadding(text) : std::string{};
    }
    bool fillsInSizes() const { return terminal_ != nullptr; }

    // The entry's extended names of each kind.
    std::vector<std::string> extended(int kind) const {
        const int from = kind == 0   ? 0
                         : kind == 1 ? entry_->ext_Booleans
                                     : entry_->ext_Booleans + entry_->ext_Numbers;
        const int count = kind == 0   ? entry_->ext_Booleans
                          : kind == 1 ? entry_->ext_Numbers
                                      : entry_->ext_Strings;
        return std::vector<std::string>(entry_->ext_Names + from, entry_->ext_Names + from + count);
    }

    // A library fresh from setting the entry up, for a string whose static variables the library
    // would otherwise keep from the last call.
    void setUpAgain() {
        if (terminal_ == nullptr)
            return;
        _nc_free_tparm(terminal_);
        del_curterm(terminal_);
        int status = 0;
        setupterm(type_.c_str(), -1, &status);
        terminal_ = cur_term;
        entry_ = &cur_term->type;
    }

private:
    // Where a capability's value is in the arrays: a standard one by its place in the library's
    // table of names, an extended one after the standard ones.
    std::optional<int> index(const char* const* standard, int standardCount, int namesFrom,
                             int extendedCount, const char* name) const {
        for (int i = 0; i < standardCount; ++i)
            if (std::strcmp(standard[i], name) == 0)
                return i;
        for (int i = 0; i < extendedCount; ++i)
            if (std::strcmp(entry_->ext_Names[namesFrom + i], name) == 0)
                return standardCount + i;
        return std::nullopt;
    }

    std::string type_;
    TERMINAL* terminal_ = nullptr;
    TERMTYPE read_{};
    const TERMTYPE* entry_ = nullptr;
};

// Whether a %s or %l takes a parameter, which the library takes for a pointer to a string: the
// program passes numbers only.
bool takesAString(const std::string& capability) {
    for (std::size_t at = capability.find('%'); at != std::string::npos;
         at = capability.find('%', at + 1)) {
        const std::size_t op = capability.find_first_not_of(":#- .0123456789", at + 1);
        if (op != std::string::npos && (capability[op] == 's' || capability[op] == 'l'))
            return true;
    }
    return false;
}

bool usesStaticVariables(const std::string& capability) {
    for (std::size_t at = capability.find('%'); at != std::string::npos;
         at = capability.find('%', at + 1)) {
        const std::size_t op = capability.find_first_not_of(":#- .0123456789", at + 1);
        if (op != std::string::npos && op + 1 < capability.size() &&
            (capability[op] == 'P' || capability[op] == 'g') && capability[op + 1] >= 'A' &&
            capability[op + 1] <= 'Z')
            return true;
    }
    return false;
}

std::string shown(const std::string& text) {
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        char b[8];
        if (c < 0x20 || c >= 0x7f || c == '\\')
            std::snprintf(b, sizeof b, "\\%03o", c);
        else
            std::snprintf(b, sizeof b, "%c", c);
        out += b;
    }
    return out;
}

struct Tally {
    int entries = 0;
    int capabilities = 0;
    int disagreements = 0;
    void differ(const std::string& type, const std::string& what, const std::string& own,
                const std::string& library) {
        ++disagreements;
        std::printf("%s %s: program \"%s\", library \"%s\"\n", type.c_str(), what.c_str(),
                    shown(own).c_str(), shown(library).c_str());
    }
};

void compareString(Tally& tally, const terminfo::Description& description, LibraryEntry& library,
                   const std::string& type, const char* name) {
    ++tally.capabilities;
    const std::string own = description.text(name);
    const std::string theirs = library.text(name);
    if (own != theirs) {
        tally.differ(type, name, own, theirs);
        return;
    }
    if (own.find('%') == std::string::npos || takesAString(own))
        return;
    const bool fresh = usesStaticVariables(own);
    for (const int a : kFirstValues) {
        for (const int b : kSecondValues) {
            if (fresh)
                library.setUpAgain();
            std::string filled;
            if (fuzzing::libraryParameters(own, a, b, filled) != fuzzing::LibraryAnswer::Answered)
                continue;
            const std::string mine = terminfo::withParameters(own, a, b);
            // The library's string ends at a NUL that %c wrote, where the program writes 0200.
            const bool cut = mine.size() > filled.size() && mine[filled.size()] == '\200';
            if (mine.substr(0, filled.size()) != filled || (mine.size() != filled.size() && !cut))
                tally.differ(type,
                             std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) +
                                 ")",
                             mine, filled);
        }
    }
}

void compareNumber(Tally& tally, const terminfo::Description& description,
                   const LibraryEntry& library, const std::string& type, const char* name) {
    ++tally.capabilities;
    int own = description.number(name);
    if (own < 0 && library.fillsInSizes())
        own = std::strcmp(name, "cols") == 0 ? 80 : std::strcmp(name, "lines") == 0 ? 24 : -1;
    const int theirs = std::max(-1, library.number(name));
    if (own != theirs)
        tally.differ(type, name, std::to_string(own), std::to_string(theirs));
}

void compareFlag(Tally& tally, const terminfo::Description& description,
                 const LibraryEntry& library, const std::string& type, const char* name) {
    ++tally.capabilities;
    if (description.flag(name) != library.flag(name))
        tally.differ(type, name, description.flag(name) ? "set" : "unset",
                     library.flag(name) ? "set" : "unset");
}

void compareEntry(Tally& tally, const fs::path& folder, const std::string& type) {
    // Both read this folder's file of the type, and no other.
    ::setenv("TERMINFO", folder.c_str(), 1);
    ::setenv("TERMINFO_DIRS", folder.c_str(), 1);
    LibraryEntry library(type);
    terminfo::Description description;
    const bool own = terminfo::load(type, description) == terminfo::LoadResult::Loaded;
    ++tally.entries;
    if (library.loaded() != own) {
        tally.differ(type, "loaded", own ? "yes" : "no", library.loaded() ? "yes" : "no");
        return;
    }
    if (!own)
        return;
    for (const char* name : kFlags)
        compareFlag(tally, description, library, type, name);
    for (const char* name : kNumbers)
        compareNumber(tally, description, library, type, name);
    for (const char* name : kStrings)
        compareString(tally, description, library, type, name);
    for (const std::string& name : library.extended(0))
        compareFlag(tally, description, library, type, name.c_str());
    for (const std::string& name : library.extended(1))
        compareNumber(tally, description, library, type, name.c_str());
    for (const std::string& name : library.extended(2))
        compareString(tally, description, library, type, name.c_str());
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::unsetenv("HOME");
    // The sizes as the entries give them, not the environment's (nor a terminal's: none is
    // passed).
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    Tally tally;
    for (const char* folder : kFolders) {
        std::error_code error;
        std::vector<fs::path> files;
        for (const auto& item : fs::recursive_directory_iterator(folder, error))
            if (item.is_regular_file() && !item.is_symlink() &&
                item.path().parent_path().parent_path() == folder)
                files.push_back(item.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            compareEntry(tally, folder, file.filename().string());
    }
    std::printf("%d compiled entries, %d of their capabilities compared with the terminal "
                "library: %d disagreements\n",
                tally.entries, tally.capabilities, tally.disagreements);
    return tally.disagreements == 0 && tally.entries > 0 ? 0 : 1;
}
