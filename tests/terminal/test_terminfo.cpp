// The terminfo reader and its parameter language against the terminal library's reading of the
// same entries, and entries that are missing, misnamed or damaged.
#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch.h"

// Last: term.h defines a macro for every capability name.
#include <term.h>

namespace {

namespace terminfo = terminal::terminfo;

// A type that is not installed is skipped, so a name may be added here without every machine
// having its entry; at least four of them must be found for the comparison to count.
constexpr const char* kTypes[] = {"xterm-256color",        "xterm",         "linux",  "screen",
                                  "screen-256color",       "tmux-256color", "vt100",  "vt220",
                                  "rxvt-unicode-256color", "ansi",          "putty",  "dumb",
                                  "st-256color",           "konsole",       "vt100-s"};
constexpr const char* kFlags[] = {"am", "xenl", "bce"};
constexpr const char* kNumbers[] = {"cols", "lines", "colors"};
// These names serve twice: compared with the library's strings for each installed type, and looked
// up again in cut-off entries, where a bad offset would show.
constexpr const char* kStrings[] = {
    "bel",   "cr",    "csr",   "clear", "el",    "hpa",   "cup",   "civis", "cub1", "cnorm",
    "blink", "bold",  "smcup", "rev",   "ech",   "sgr0",  "rmcup", "ich1",  "rmkx", "smkx",
    "cud",   "ich",   "indn",  "cub",   "cuf",   "cuu",   "vpa",   "ind",   "smam", "rmam",
    "setaf", "setab", "Ss",    "Se",    "smacs", "rmacs", "acsc",  "enacs"};

// Asks for the entry that the last successful setupterm made current, so it belongs between that
// call and del_curterm. The copy it returns outlives the library's own string.
std::string libraryText(const char* name) {
    const char* text = tigetstr(name);
    // Null means the entry lacks the string and -1 that the name is no string capability; both
    // become empty, which is what the reader is expected to return for them.
    if (text == nullptr || text == reinterpret_cast<char*>(-1))
        return {};
    std::string out;
    // Padding left out, as the reader leaves it out.
    for (const char* p = text; *p != '\0'; ++p) {
        // "a$<5>b" becomes "ab": p moves to the '>' and the loop's own step passes it. A "$<" with
        // no '>' after it is copied as plain text.
        if (p[0] == '$' && p[1] == '<' && std::strchr(p, '>') != nullptr) {
            p = std::strchr(p, '>');
            continue;
        }
        out.push_back(*p);
    }
    return out;
}

std::string libraryParameters(const std::string& capability, int first, int second) {
    // The result lies in a buffer of the library that a later call may overwrite, so it is copied
    // before returning.
    const char* text = tiparm(capability.c_str(), first, second);
    return text == nullptr ? std::string{} : std::string{text};
}

TEST(Terminfo, ShouldReadEveryCapabilityOfTheInstalledEntriesAsTheTerminalLibraryDoes) {
    terminfo::Description description;
    int compared = 0;
    for (const char* type : kTypes) {
        int status = 0;
        // With a status pointer, setupterm returns an error for an unknown type; given a null
        // pointer it would print a message and end the test program.
        if (setupterm(type, -1, &status) != 0)
            continue; // not installed here
        SCOPED_TRACE(type);
        ASSERT_EQ(terminfo::load(type, description), terminfo::LoadResult::Loaded);
        for (const char* name : kFlags)
            EXPECT_EQ(description.flag(name), tigetflag(name) > 0) << name;
        for (const char* name : kNumbers) {
            // The library fills in a size of 80 x 24 where the entry gives none.
            const int fallback = std::strcmp(name, "cols") == 0    ? 80
                                 : std::strcmp(name, "lines") == 0 ? 24
                                                                   : -1;
            const int own = description.number(name);
            // tigetnum answers -1 for a missing number and -2 for a name that is not numeric; max
            // folds both into -1. With no "cols" in the entry, own is negative and 80 is compared
            // instead.
            EXPECT_EQ(own < 0 ? fallback : own, std::max(-1, tigetnum(name))) << name;
        }
        for (const char* name : kStrings) {
            const std::string text = description.text(name);
            EXPECT_EQ(text, libraryText(name)) << name;
            // Every string filled in as the library fills it in, over the values the
            // renderer passes: rows, columns, counts and colours.
            for (int a : {0, 1, 7, 8, 9, 15, 16, 24, 79, 255, 999})
                for (int b : {0, 1, 24, 79, 999})
                    EXPECT_EQ(terminfo::withParameters(text, a, b), libraryParameters(text, a, b))
                        << name << " " << a << " " << b;
        }
        ++compared;
        // Frees the terminal setupterm allocated for this type, after the last lookup in it and
        // before the next type gets its own.
        del_curterm(cur_term);
    }
    // With no entries installed the loop would skip every type and the test would pass without
    // comparing anything.
    EXPECT_GE(compared, 4) << "too few terminfo entries are installed to compare";
}

TEST(Terminfo, ShouldRunTheParameterLanguageAsTheTerminalLibraryDoes) {
    // For example, "%i%p1%d;%p2%dH" with 4 and 7 gives "5;8H", since %i adds one to both
    // parameters. With 65 the third program fails both comparisons and gives "38;5;65m"; with 5 it
    // gives "35m".
    const std::vector<std::string> programs = {
        "%p1%d;%p2%d",
        "%i%p1%d;%p2%dH",
        "%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
        "%?%p1%{1}%=%t one%e%p1%{2}%=%t two%e%p1%{3}%>%t big%e other%;.",
        "%?%p1%t%?%p2%tboth%eonly first%;%eneither%;",
        "%p1%PA%p2%Pz%gz%gA%-%d",
        "%'A'%p1%+%c",
        "%p1%3d|%p1%-3d|%p1%03d|%p1%x|%p1%X|%p1%o|%p1%:-4d|",
        "%p1%p2%*%d %p1%p2%/%d %p1%p2%m%d %p1%p2%&%d %p1%p2%|%d %p1%p2%^%d",
        "%p1%!%d %p1%~%d %p1%p2%A%d %p1%p2%O%d %{42}%d %%",
        "%p1%c",
        "%p1%+5d|%p1% d|%p1%#x|%p1%#o|%p1%.3d|%p1%8.3x|%p1%-+6d|%p1%.0d|",
        "%p1%{100}%-%05d|%p1%{100}%-%x|",
        // Widths and precisions above 10000 are none: the bare conversion.
        "\x1b[%i%p1%d;%p2%300000000dH",
        "%p1%10000d|%p1%10001d|%p1%.10001d|%p1%:-10001d|%p1%#10001x|%p1%010001o|",
        // Values wrap at 32 bits, sums, products and constants alike.
        "%{65535}%{65535}%*%d|%{9999999999}%d|%{2147483647}%p1%+%d|%p1%{2147483647}%*%d",
        "%p1%{0}%/%d|%p1%{0}%m%d",
        // %i once, however often it comes.
        "\x1b[%i%i%p1%d;%p2%dr",
        "%p1%i%d;%p2%i%d",
        // Malformed sequences: each takes the characters the library takes.
        "%{5x%d|%'AB%d|%pa%p1%d|%p1%5q|%p1%:q%d|%p1%:+3d|%p1%#-x|%p1%d%",
        "%p1%5c|%p1%#.o|%p1%5.d|%p1%00003d|%p1%5:d",
        // The library's stack holds 20 values.
        "%{1}%{2}%{3}%{4}%{5}%{6}%{7}%{8}%{9}%{10}%{11}%{12}%{13}%{14}%{15}%{16}%{17}%{18}"
        "%{19}%{20}%{21}%{22}%d%d%d|%p1%d",
    };
    // Each program runs with 24 pairs. The zeros in b put a zero divisor under %/ and %m, where
    // both sides must still agree.
    for (const std::string& program : programs)
        for (int a : {0, 1, 2, 3, 4, 5, 65, 300})
            for (int b : {0, 1, 7})
                EXPECT_EQ(terminfo::withParameters(program, a, b), libraryParameters(program, a, b))
                    << program << " " << a << " " << b;
}

// The library dies of SIGFPE on these; the program's answer is 0.
TEST(Terminfo, ShouldGiveZeroForTheDivisionsOfIntMinByMinusOne) {
    // %~ turns 2147483647 into -2147483648 and 0 into -1. Their quotient goes into variable z by
    // %Pz and is not printed, so only the 1 from the first parameter appears.
    EXPECT_EQ(terminfo::withParameters("\x1b[3%p1%d%{2147483647}%~%{0}%~%/%Pzm", 1, 0), "\x1b[31m");
    // The product, 2147483648, does not fit in 32 bits and wraps back to -2147483648.
    EXPECT_EQ(terminfo::withParameters("%p1%p2%/%d|%p1%p2%m%d|%p1%p2%*%d", INT32_MIN, -1),
              "0|0|-2147483648");
}

TEST(TerminfoLookup, ShouldTellAnUnknownTypeFromAMissingDatabase) {
    terminfo::Description description;
    testing_support::TempDir scratch;
    const std::string empty = scratch.path().string();
    const std::string missing = empty + "/none";
    // HOME and TERMINFO both name a directory that does not exist, so neither can supply an entry
    // and TERMINFO_DIRS alone decides the next two results.
    testing_support::ScopedEnv noHome("HOME", missing);
    testing_support::ScopedEnv noOwn("TERMINFO", missing);
    {
        // The directory exists but holds no entry, so the type is unknown; below, the directory
        // itself is absent, which is reported as no database.
        testing_support::ScopedEnv dirs("TERMINFO_DIRS", empty);
        EXPECT_EQ(terminfo::load("xterm", description), terminfo::LoadResult::UnknownType);
    }
    {
        testing_support::ScopedEnv dirs("TERMINFO_DIRS", missing);
        EXPECT_EQ(terminfo::load("xterm", description), terminfo::LoadResult::NoDatabase);
    }
    EXPECT_EQ(terminfo::load("no-such-terminal-type", description),
              terminfo::LoadResult::UnknownType);
    EXPECT_EQ(terminfo::load("../x/xterm", description), terminfo::LoadResult::UnknownType);
    EXPECT_EQ(terminfo::load("", description), terminfo::LoadResult::UnknownType);
}

TEST(TerminfoLookup, ShouldTakeAnEntryFromTerminfoAndRefuseADamagedOne) {
    terminfo::Description description;
    int status = 0;
    ASSERT_EQ(setupterm("xterm-256color", -1, &status), 0);
    const char* library = tigetstr("cup");
    ASSERT_NE(library, nullptr);
    // The string belongs to the terminal that del_curterm frees on the next line, so it is copied
    // first.
    const std::string cup = library;
    del_curterm(cur_term);
    ASSERT_EQ(terminfo::load("xterm-256color", description), terminfo::LoadResult::Loaded);
    std::string whole;
    for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::ifstream in(std::string(folder) + "/x/xterm-256color", std::ios::binary);
        if (in) {
            whole.assign(std::istreambuf_iterator<char>(in), {});
            break;
        }
    }
    // Without the entry's bytes the loop over cuts would not run at all and the last write would
    // be an empty file.
    ASSERT_FALSE(whole.empty());

    testing_support::TempDir scratch;
    // Entries are filed under the first letter of their name, so "vok" must lie in a folder "v".
    std::filesystem::create_directories(scratch.path() / "v");
    testing_support::ScopedEnv own("TERMINFO", scratch.path().string());
    const auto write = [&](const std::string& bytes) {
        // The stream is a temporary: it empties the old file on opening and is flushed and closed
        // at the end of the statement, so the next load sees exactly these bytes.
        std::ofstream(scratch.path() / "v" / "vok", std::ios::binary) << bytes;
    };
    write(whole);
    ASSERT_EQ(terminfo::load("vok", description), terminfo::LoadResult::Loaded);
    EXPECT_EQ(description.text("cup"), cup);
    // Every cut of the file is refused or read within its bytes, never past them.
    for (std::size_t length = 0; length < whole.size(); length += 7) {
        // Cuts of 0 and 7 bytes end inside the 12-byte header. The odd step makes later cuts fall
        // on both even and odd offsets, so some split a two-byte value.
        write(whole.substr(0, length));
        const terminfo::LoadResult result = terminfo::load("vok", description);
        // Either result is allowed, so none is checked. The looked-up strings are dropped: a read
        // past the end would show as a crash or a sanitizer report.
        if (result == terminfo::LoadResult::Loaded)
            for (const char* name : kStrings)
                description.text(name);
    }
    // As long as the good entry, so it is the content and not the size that gets it refused.
    write(std::string(whole.size(), '\xff'));
    EXPECT_EQ(terminfo::load("vok", description), terminfo::LoadResult::UnknownType);
}

} // namespace
