// The terminal type's description, read once from the compiled terminfo database, and the
// parameter language of its strings.
//
// The program needs a few dozen capabilities of one entry: it reads the entry's file itself,
// keeps its bytes (a few kilobytes), and links no terminal library, whose code and tables would
// stay resident for the whole run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace terminal::terminfo {

enum class LoadResult { Loaded, UnknownType, NoDatabase };

struct Entry;

// A terminal type's capabilities by their terminfo names (standard or extended). Absent ones
// are false, -1 and "", and a description never loaded has none. Strings come without padding
// ($<5>), which no terminal of today needs.
class Description {
public:
    bool flag(std::string_view name) const;
    int number(std::string_view name) const;
    std::string text(std::string_view name) const;

private:
    friend LoadResult load(std::string_view type, Description& description);
    std::shared_ptr<const Entry> entry_;
};

// Reads type's entry into description, searched for as the terminal libraries do: $TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS (an empty part is the system's folders), else the system's
// folders. NoDatabase when none of the folders exists; a name with a slash is unknown. The
// description is left as it was unless the entry is loaded.
LoadResult load(std::string_view type, Description& description);

// A parameterised string filled in with the terminfo parameter language (%p1 %d %i %? ...);
// "" when capability is "".
std::string withParameters(std::string_view capability, int first, int second = 0);

} // namespace terminal::terminfo
