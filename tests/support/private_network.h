// A network of the test process's own: a fresh namespace with only the loopback interface, up.
#pragma once

#include <string>

namespace testing_support {

// Moves the calling process into a private network namespace and brings its loopback up, so
// that a server binding every interface, or a name looked up, reaches nothing outside the
// machine. Loopback also gets an address of a documentation range, which nothing routes, for
// programs that look for a configured address. False, with the reason, where that is not
// permitted (it needs root).
bool enterPrivateNetwork(std::string& why);

} // namespace testing_support
