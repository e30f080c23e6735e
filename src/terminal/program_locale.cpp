// Choosing the program's locale at start.
#include "terminal/program_locale.h"

#include <clocale>
#include <langinfo.h>
#include <string_view>

namespace terminal {

void chooseProgramLocale() {
    std::setlocale(LC_ALL, "");
    // Numbers the program prints (logs, file contents) keep the decimal point whatever the
    // user's locale.
    std::setlocale(LC_NUMERIC, "C");
    if (std::string_view{nl_langinfo(CODESET)} != "UTF-8") {
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            std::setlocale(LC_CTYPE, "C.utf8");
        }
    }
}

} // namespace terminal
