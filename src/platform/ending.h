// What ends the work in hand before it is done: the family of the program's endings.
//
// An ending is thrown where it is found (a wait that sees a termination signal, the detection
// timer, settings that cannot be used) and caught where it is handled: the main flow's restart
// point, the screenless command's ending, or main. Each kind derives from Ending, so that a
// handler that ends the program can take any of them in one place.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Ending : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
