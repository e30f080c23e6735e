// The first screen: how many bytes the program writes to show the main menu, and how long
// from its start to the last of them.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

struct FirstScreen {
    std::size_t bytes = 0;
    double ms = 0;
};

// From just before the program is started to the last byte of its first screen, the main menu:
// the medians of the given number of runs.
FirstScreen firstScreen(const std::string& binary, int runs);

} // namespace bench
