// The terminal library's filling in of a parameterised string, for the comparisons with the
// program's: the library dies of SIGFPE on INT_MIN / -1, which is caught and told apart from
// the library having no answer.
#pragma once

#include <csetjmp>
#include <csignal>
#include <string>

// Last: term.h defines a macro for every capability name.
#include <term.h>

// The library keeps every string it has filled in, for a later call with the same string; this
// lets them go, so that many different strings do not take gigabytes.
extern "C" void _nc_free_tparm(TERMINAL* terminal);

namespace fuzzing {

enum class LibraryAnswer { Answered, None, Died };

inline sigjmp_buf libraryFault;

inline LibraryAnswer libraryParameters(const std::string& capability, int first, int second,
                                       std::string& answer) {
    struct sigaction fault {
    }, previous{};
    fault.sa_handler = [](int) { siglongjmp(libraryFault, 1); };
    sigemptyset(&fault.sa_mask);
    sigaction(SIGFPE, &fault, &previous);
    LibraryAnswer outcome = LibraryAnswer::Died;
    if (sigsetjmp(libraryFault, 1) == 0) {
        const char* text = tiparm(capability.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
        outcome = text == nullptr ? LibraryAnswer::None : LibraryAnswer::Answered;
        if (text != nullptr)
            answer = text;
    }
    sigaction(SIGFPE, &previous, nullptr);
    return outcome;
}

} // namespace fuzzing
