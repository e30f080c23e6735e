// The preload list that puts the fake modem lines under a program of ours, in any build.
#pragma once

#include <fstream>
#include <string>

namespace testing_support {

// The address sanitizer's runtime must come first among preloaded libraries: it is taken from
// this process, which was built the same way as the program it starts.
inline std::string fakeModemPreload(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto start = line.find('/');
        if (start != std::string::npos && line.find("libasan.so") != std::string::npos)
            return line.substr(start) + ":" + library;
    }
    return library;
}

} // namespace testing_support
