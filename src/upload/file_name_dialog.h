// The output file name dialog: the name an upload writes into.
#pragma once

#include <string>

namespace upload {

// The accepted name (typed name, trimmed, plus ".DAT"), or empty when none was given.
extern std::string outputFileName;

// The line editor's insert mode, kept from one dialog to the next; off at start.
extern bool insertMode;

} // namespace upload
