// The terminfo parameter language on any string and any two parameters: the output stays within
// its bound, and it is the terminal library's answer wherever the library reads the string as the
// program does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/terminfo.h"

#include "terminal_library.h"

namespace {

// A % sequence writes at most a width or precision of 10000 and a sign, a prefix and digits.
constexpr std::size_t kLongestSequence = 10'000 + 16;

// What the library makes of a string's sequences, read as both read them: a field of flags and
// digits, the letter, and the characters %p, %P, %g, %' and %{ take after it.
struct Reading {
    // Some %p1 to %p9: without any, the string is a termcap one to the library, whose
    // parameters are on the stack from the start.
    bool numbered = false;
    // A flag after a width or precision ("%5#x", "%.3 d"): the library's answer is the text of
    // the format it hands printf, which printf prints as it stands.
    bool formatText = false;
    // Some %PA to %PZ or %gA to %gZ: the library keeps those variables from one call to the
    // next, where the program starts each string with them at 0.
    bool staticVariables = false;
};

Reading readingOf(const std::string& capability) {
    Reading reading;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = 0; at < capability.size(); ++at) {
        if (capability[at] != '%')
            continue;
        bool colon = false, field = false;
        for (++at; at < capability.size(); ++at) {
            const char c = capability[at];
            const bool flag = c == '#' || c == ' ' || (c == '-' && colon);
            reading.formatText = reading.formatText || (flag && field);
            if (c == ':')
                colon = true;
            else if (c == '.' || digit(c))
                field = true;
            else if (!flag)
                break;
        }
        if (at >= capability.size())
            break;
        const char op = capability[at];
        const bool more = at + 1 < capability.size();
        reading.numbered = reading.numbered || (op == 'p' && more && capability[at + 1] >= '1' &&
                                                capability[at + 1] <= '9');
        reading.staticVariables =
            reading.staticVariables || ((op == 'P' || op == 'g') && more &&
                                        capability[at + 1] >= 'A' && capability[at + 1] <= 'Z');
        if (op == 'p' || op == 'P' || op == 'g') {
            ++at;
        } else if (op == '\'') {
            at += 2;
        } else if (op == '{') {
            while (at + 1 < capability.size() && digit(capability[at + 1]))
                ++at;
            ++at;
        }
    }
    return reading;
}

// Whether the library reads the string as the program does. Besides the above, it takes a
// parameter that %s or %l uses for a pointer to a string.
bool libraryReadsAlike(const std::string& capability) {
    const Reading reading = readingOf(capability);
    return capability.find_first_of("sl") == std::string::npos && reading.numbered &&
           !reading.formatText && !reading.staticVariables;
}

void takeTerminal() {
    int status = 0;
    if (setupterm("dumb", -1, &status) != 0) {
        std::fputs("fuzz_terminfo_parameters: no terminfo entry for dumb\n", stderr);
        std::abort();
    }
}

// The library's answer; false when it has none or dies of it. A call left by the signal leaves
// the library's own state half changed: it is made afresh.
bool libraryAnswer(const std::string& capability, int first, int second, std::string& answer) {
    const fuzzing::LibraryAnswer outcome =
        fuzzing::libraryParameters(capability, first, second, answer);
    if (outcome == fuzzing::LibraryAnswer::Died) {
        _nc_free_tparm(cur_term);
        del_curterm(cur_term);
        takeTerminal();
    }
    return outcome == fuzzing::LibraryAnswer::Answered;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    takeTerminal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two parameters (32 bits each, the low byte first), then the capability.
    std::int32_t parameters[2] = {};
    std::memcpy(parameters, data, std::min(size, sizeof parameters));
    const int first = parameters[0];
    const int second = parameters[1];
    const std::size_t skipped = std::min(size, sizeof parameters);
    std::string capability(reinterpret_cast<const char*>(data) + skipped, size - skipped);
    // A capability is a NUL-ended string of the entry's table.
    capability.resize(std::strlen(capability.c_str()));

    const std::string own = terminal::terminfo::withParameters(capability, first, second);
    std::size_t sequences = 0;
    for (const char c : capability)
        sequences += c == '%' ? 1 : 0;
    if (own.size() > capability.size() + sequences * kLongestSequence) {
        std::fprintf(stderr, "%zu bytes out of a %zu-byte string\n", own.size(), capability.size());
        std::abort();
    }

    static unsigned calls = 0;
    if (++calls % 1024 == 0)
        _nc_free_tparm(cur_term);
    std::string library;
    if (!libraryReadsAlike(capability) || !libraryAnswer(capability, first, second, library))
        return 0;
    // The library's string ends at a NUL that %c wrote, where the program writes 0200.
    const std::string compared = own.substr(0, library.size());
    if (compared != library || (own.size() > library.size() && own[library.size()] != '\200')) {
        std::fprintf(stderr,
                     "withParameters(\"%s\", %d, %d)\n  program: \"%s\"\n  library: \"%s\"\n",
                     capability.c_str(), first, second, own.c_str(), library.c_str());
        std::abort();
    }
    return 0;
}
