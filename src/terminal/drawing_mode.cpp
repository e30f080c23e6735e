// Reading the drawing mode from the user's locale and NO_COLOR, for the screen renderer.
#include "terminal/screen_renderer.h"

#include <cctype>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <string_view>

namespace terminal {
namespace {

// The program's own character set is UTF-8 whatever the user's (file names are written in it),
// so the terminal's is read from the locale the environment names, not from the program's.
bool userCharsetIsUtf8() {
    if (const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        const bool utf8 = std::string_view{::nl_langinfo_l(CODESET, user)} == "UTF-8";
        ::freelocale(user);
        return utf8;
    }
    // A locale that is not installed still says what the terminal speaks in its name.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string name;
        for (const char* ch = value; *ch != '\0'; ++ch) {
            if (*ch != '-') {
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(*ch)));
            }
        }
        return name.find(".utf8") != std::string::npos;
    }
    return false;
}

} // namespace

DrawingMode readDrawingMode() {
    const char* noColour = std::getenv("NO_COLOR");
    return DrawingMode{.utf8 = userCharsetIsUtf8(),
                       .colour = noColour == nullptr || *noColour == '\0'};
}

} // namespace terminal
