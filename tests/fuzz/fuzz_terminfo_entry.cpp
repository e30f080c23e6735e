// The terminfo entry reader on any file: an entry is read within its bytes or refused, and what
// is read of it (every capability the program asks for, its strings filled in) stays within
// the file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "terminal/terminfo.h"

namespace {

namespace terminfo = terminal::terminfo;

// The capabilities the program asks for, standard and extended.
constexpr const char* kFlags[] = {"am", "xenl", "bce", "XT", "AX"};
constexpr const char* kNumbers[] = {"cols", "lines", "colors", "RGB", "U8"};
constexpr const char* kStrings[] = {
    "bel",   "cr",    "csr",   "clear", "el",    "hpa",  "cup",   "civis", "cub1", "cnorm",
    "blink", "bold",  "smcup", "rev",   "ech",   "sgr0", "rmcup", "ich1",  "rmkx", "smkx",
    "cud",   "ich",   "indn",  "cub",   "cuf",   "cuu",  "vpa",   "ind",   "smam", "rmam",
    "setaf", "setab", "Ss",    "Se",    "Smulx", "Tc",   "kDC5"};

void fail(const char* what, const char* name) {
    std::fprintf(stderr, "%s: %s\n", what, name);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f = fuzzing::scratchFolder() / "terminfo";
        std::filesystem::create_directories(f / "v");
        ::setenv("TERMINFO", f.c_str(), 1);
        // Only the scratch folder is searched, and only the entry made of the input is found.
        ::setenv("TERMINFO_DIRS", f.c_str(), 1);
        ::unsetenv("HOME");
        return f;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzzing::writeFile(folder / "v" / "vokfuzz", bytes);
    terminfo::Description description;
    const terminfo::LoadResult result = terminfo::load("vokfuzz", description);
    if (result == terminfo::LoadResult::NoDatabase)
        fail("the scratch folder is no database", "");
    if (result != terminfo::LoadResult::Loaded)
        return 0;
    for (const char* name : kFlags)
        description.flag(name);
    for (const char* name : kNumbers)
        if (description.number(name) < -1)
            fail("a number below -1", name);
    for (const char* name : kStrings) {
        const std::string text = description.text(name);
        // A string of the entry: within the file, up to a NUL of it.
        if (text.size() >= size || text.find('\0') != std::string::npos)
            fail("a string from outside the entry", name);
        terminfo::withParameters(text, 24, 79);
    }
    return 0;
}
