// Reading a compiled terminfo entry (both number widths, with its extended capabilities) and
// filling in parameterised strings.
#include "terminal/terminfo.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace terminal::terminfo {

// A capability is looked up by name and kind together, so asking for a number under a string's
// name finds nothing.
enum class Kind { Flag, Number, String };

// An entry's file and where its parts lie in it.
struct Entry {
    // The whole file is kept, since standard capabilities are decoded from it on each request
    // rather than copied out by parse.
    std::string bytes;
    bool wideNumbers = false;
    // Positions are offsets into bytes, not pointers, so they still hold after load moves the
    // entry into shared storage.
    std::size_t flagsAt = 0, numbersAt = 0, offsetsAt = 0, tableAt = 0;
    int flagCount = 0, numberCount = 0, stringCount = 0, tableSize = 0;
    struct Extended {
        std::string name;
        Kind kind;
        int value = -1;   // a flag's or number's
        std::string text; // a string's
    };
    // Decoded once by parseExtended, names included, because these capabilities have no fixed
    // index to be found by.
    std::vector<Extended> extended;
};

namespace {

// An index may lie beyond the tables of a given entry, so the lookups compare it with the entry's
// own count before reading.
struct Standard {
    std::string_view name;
    Kind kind;
    int index; // the capability's place in the entry's table of its kind
};

// The standard capabilities the program asks for, at their places in the compiled tables.
constexpr std::array kStandard = {
    Standard{"am", Kind::Flag, 1},        Standard{"xenl", Kind::Flag, 4},
    Standard{"bce", Kind::Flag, 28},      Standard{"cols", Kind::Number, 0},
    Standard{"lines", Kind::Number, 2},   Standard{"colors", Kind::Number, 13},
    Standard{"bel", Kind::String, 1},     Standard{"cr", Kind::String, 2},
    Standard{"csr", Kind::String, 3},     Standard{"clear", Kind::String, 5},
    Standard{"el", Kind::String, 6},      Standard{"hpa", Kind::String, 8},
    Standard{"cup", Kind::String, 10},    Standard{"civis", Kind::String, 13},
    Standard{"cub1", Kind::String, 14},   Standard{"cnorm", Kind::String, 16},
    Standard{"smacs", Kind::String, 25},  Standard{"blink", Kind::String, 26},
    Standard{"bold", Kind::String, 27},   Standard{"smcup", Kind::String, 28},
    Standard{"rev", Kind::String, 34},    Standard{"ech", Kind::String, 37},
    Standard{"rmacs", Kind::String, 38},  Standard{"sgr0", Kind::String, 39},
    Standard{"rmcup", Kind::String, 40},  Standard{"ich1", Kind::String, 52},
    Standard{"rmkx", Kind::String, 88},   Standard{"smkx", Kind::String, 89},
    Standard{"cud", Kind::String, 107},   Standard{"ich", Kind::String, 108},
    Standard{"indn", Kind::String, 109},  Standard{"cub", Kind::String, 111},
    Standard{"cuf", Kind::String, 112},   Standard{"cuu", Kind::String, 114},
    Standard{"vpa", Kind::String, 127},   Standard{"ind", Kind::String, 129},
    Standard{"acsc", Kind::String, 146},  Standard{"smam", Kind::String, 151},
    Standard{"rmam", Kind::String, 152},  Standard{"enacs", Kind::String, 155},
    Standard{"setaf", Kind::String, 359}, Standard{"setab", Kind::String, 360},
};

// Searched in this order wherever TERMINFO_DIRS has an empty part.
constexpr std::array<std::string_view, 3> kSystemFolders = {"/etc/terminfo", "/lib/terminfo",
                                                            "/usr/share/terminfo"};
constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;
// A file of exactly this size is still read; a larger one is refused before memory is set aside
// for it.
constexpr std::size_t kLongestEntry = 65536;

// Little-endian and signed, whatever the machine's own byte order: bytes 1A 01 give 282, which is
// 0432, and FF FF gives -1. The caller must know that at + 1 is inside bytes.
int read16(const std::string& bytes, std::size_t at) {
    const auto low = static_cast<unsigned char>(bytes[at]);
    const auto high = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// As read16, for four bytes. Each byte is widened to unsigned before the shift, since a high byte
// of 0x80 or more moved up 24 bits would not fit a signed int.
int read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

// The NUL-ended string at offset in a table, or nothing when it runs past the table.
std::optional<std::string> tableString(const std::string& bytes, std::size_t tableAt, int tableSize,
                                       int offset) {
    // Absent and cancelled strings have negative offsets, so they end here as well.
    if (offset < 0 || offset >= tableSize) {
        return std::nullopt;
    }
    // The search runs over the whole file, so a NUL found beyond the table has to be refused too:
    // that string was never ended within its table.
    const std::size_t end = bytes.find('\0', tableAt + static_cast<std::size_t>(offset));
    if (end == std::string::npos || end >= tableAt + static_cast<std::size_t>(tableSize)) {
        return std::nullopt;
    }
    return bytes.substr(tableAt + static_cast<std::size_t>(offset),
                        end - tableAt - static_cast<std::size_t>(offset));
}

// The extended part after the standard tables, as term(5) lays it out; false when it is cut
// short or points outside itself.
bool parseExtended(Entry& entry, std::size_t at) {
    const std::string& b = entry.bytes;
    // The part starts on an even offset: standard tables ending at 1235 put it at 1236.
    at += at % 2;
    if (at + 10 > b.size()) {
        return true; // no extended part
    }
    const int flags = read16(b, at), numbers = read16(b, at + 2), strings = read16(b, at + 4);
    const int tableSize = read16(b, at + 8);
    // Checked before the casts below, where a negative count would turn into a huge size.
    if (flags < 0 || numbers < 0 || strings < 0 || tableSize < 0) {
        return false;
    }
    const std::size_t numberSize = entry.wideNumbers ? 4 : 2;
    std::size_t p = at + 10;
    const std::size_t flagsAt = p;
    p += static_cast<std::size_t>(flags);
    p += p % 2;
    const std::size_t numbersAt = p;
    p += static_cast<std::size_t>(numbers) * numberSize;
    const std::size_t offsetsAt = p;
    const auto names = static_cast<std::size_t>(flags + numbers + strings);
    // Each string has an offset for its value, and each capability of whatever kind one for its
    // name. With 2 flags, 1 number and 3 strings that is 3 + 6 offsets, or 18 bytes.
    p += 2 * (static_cast<std::size_t>(strings) + names);
    const std::size_t tableAt = p;
    // The flags, numbers and offsets all lie before the table, so this one check covers the
    // unchecked reads further down.
    if (tableAt + static_cast<std::size_t>(tableSize) > b.size()) {
        return false;
    }
    // The names follow the last of the string values in the table.
    int namesBase = 0;
    std::vector<std::optional<std::string>> values;
    for (int i = 0; i < strings; ++i) {
        values.push_back(tableString(b, tableAt, tableSize,
                                     read16(b, offsetsAt + 2 * static_cast<std::size_t>(i))));
        if (values.back()) {
            // Takes the furthest end, as the values need not be stored in the order of their
            // offsets. "abc" at 0 and "de" at 4 end, with their NULs, at 4 and 7, so the names
            // start at 7.
            namesBase = std::max(namesBase, read16(b, offsetsAt + 2 * static_cast<std::size_t>(i)) +
                                                static_cast<int>(values.back()->size()) + 1);
        }
    }
    const std::size_t nameOffsetsAt = offsetsAt + 2 * static_cast<std::size_t>(strings);
    for (std::size_t i = 0; i < names; ++i) {
        // Name offsets count from namesBase, not from the start of the table. A name that cannot
        // be read fails the whole entry, while a missing value only leaves out its capability.
        const std::optional<std::string> name =
            tableString(b, tableAt, tableSize, namesBase + read16(b, nameOffsetsAt + 2 * i));
        if (!name) {
            return false;
        }
        Entry::Extended e{.name = *name, .kind = Kind::Flag, .value = -1, .text = {}};
        const int k = static_cast<int>(i);
        if (k < flags) {
            // Plain char is unsigned on some platforms; the cast keeps a cancelled flag negative
            // there.
            e.value = static_cast<signed char>(b[flagsAt + i]);
        } else if (k < flags + numbers) {
            e.kind = Kind::Number;
            const std::size_t n = numbersAt + static_cast<std::size_t>(k - flags) * numberSize;
            e.value = entry.wideNumbers ? read32(b, n) : read16(b, n);
        } else {
            e.kind = Kind::String;
            // Names run flags first, then numbers, then strings: with 1 flag and 2 numbers, name 4
            // belongs to values[1].
            const auto& value = values[static_cast<std::size_t>(k - flags - numbers)];
            if (!value) {
                continue;
            }
            e.text = *value;
        }
        entry.extended.push_back(std::move(e));
    }
    return true;
}

// Walks the header and works out where each table starts, without decoding the standard
// capabilities. Nothing is returned unless every table lies inside the bytes, which lets the
// Description methods read after checking only an index against its count.
std::optional<Entry> parse(std::string bytes) {
    Entry entry;
    entry.bytes = std::move(bytes);
    const std::string& b = entry.bytes;
    // The header is six 16-bit numbers, read below without further checks.
    if (b.size() < 12) {
        return std::nullopt;
    }
    const int magic = read16(b, 0);
    if (magic != kLegacyMagic && magic != kWideNumbersMagic) {
        return std::nullopt;
    }
    entry.wideNumbers = magic == kWideNumbersMagic;
    const int namesSize = read16(b, 2);
    entry.flagCount = read16(b, 4);
    entry.numberCount = read16(b, 6);
    entry.stringCount = read16(b, 8);
    entry.tableSize = read16(b, 10);
    if (namesSize < 0 || entry.flagCount < 0 || entry.numberCount < 0 || entry.stringCount < 0 ||
        entry.tableSize < 0) {
        return std::nullopt;
    }
    std::size_t p = 12 + static_cast<std::size_t>(namesSize);
    entry.flagsAt = p;
    p += static_cast<std::size_t>(entry.flagCount);
    // Numbers start on an even offset. With 25 bytes of names and 38 flags, 12 + 25 + 38 is 75, so
    // they start at 76.
    p += p % 2;
    entry.numbersAt = p;
    p += static_cast<std::size_t>(entry.numberCount) * (entry.wideNumbers ? 4 : 2);
    entry.offsetsAt = p;
    p += 2 * static_cast<std::size_t>(entry.stringCount);
    entry.tableAt = p;
    p += static_cast<std::size_t>(entry.tableSize);
    // The end is compared first, because parseExtended takes p as a position that the standard
    // tables really reach. A damaged extended part rejects the standard capabilities along with
    // it.
    if (p > b.size() || !parseExtended(entry, p)) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Sized to the file: an entry is a few kilobytes, and the bytes stay for the whole run.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0 ||
        static_cast<std::size_t>(st.st_size) > kLongestEntry) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than the file's size, so that a file that has grown fills it and fails the
    // length check below; one that has shrunk ends early and fails it too.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t have = 0;
    for (ssize_t n;
         have < bytes.size() && (n = ::read(fd, bytes.data() + have, bytes.size() - have)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have != static_cast<std::size_t>(st.st_size)) {
        return std::nullopt; // changed while it was read
    }
    bytes.resize(have);
    return bytes;
}

// Lists the folders in order of preference, whether or not they exist: TERMINFO, the home
// folder's, then those of TERMINFO_DIRS. The order matters because load stops at the first entry
// that parses.
std::vector<std::string> searchFolders() {
    std::vector<std::string> folders;
    const auto add = [&folders](std::string_view folder) {
        if (!folder.empty()) {
            folders.emplace_back(folder);
        }
    };
    const char* own = std::getenv("TERMINFO");
    add(own != nullptr ? own : "");
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        add(std::string(home) + "/.terminfo");
    }
    const char* dirs = std::getenv("TERMINFO_DIRS");
    // Unset or empty counts as a lone colon, whose empty parts bring in the system folders.
    std::string_view list = dirs != nullptr && *dirs != '\0' ? dirs : ":";
    for (;;) {
        const std::size_t colon = list.find(':');
        const std::string_view part = list.substr(0, colon);
        // An empty part stands for the system folders at that place: "/a::/b" gives /a, the three
        // system folders, then /b.
        if (part.empty()) {
            for (std::string_view system : kSystemFolders) {
                add(system);
            }
        } else {
            add(part);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
    return folders;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drops delays written as $<...>, which are instructions for the sender and would otherwise show
// up on the screen: "ab$<50>c" becomes "abc". A "$<" with no ">" after it is kept as text.
std::string withoutPadding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            const std::size_t end = text.find('>', i);
            if (end != std::string_view::npos) {
                // The loop's own increment then steps past the ">".
                i = end;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Null sends the caller on to the extended capabilities; a name found here is never looked up
// there, even when the entry lacks it.
const Standard* standard(std::string_view name, Kind kind) {
    for (const Standard& s : kStandard) {
        if (s.name == name && s.kind == kind) {
            return &s;
        }
    }
    return nullptr;
}

const Entry::Extended* extended(const Entry& current, std::string_view name, Kind kind) {
    for (const Entry::Extended& e : current.extended) {
        if (e.name == name && e.kind == kind) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

LoadResult load(std::string_view type, Description& description) {
    // The type becomes the last part of a path, so it must be a plain file name, and type[0] below
    // needs at least one character.
    if (type.empty() || type.find('/') != std::string_view::npos || type == "." || type == "..") {
        return LoadResult::UnknownType;
    }
    bool database = false;
    for (const std::string& folder : searchFolders()) {
        if (!isFolder(folder)) {
            continue;
        }
        // One existing folder is enough, even without the entry: the caller can then tell an
        // unknown type from a system with no database.
        database = true;
        // The entry's folder is named for its first letter, or that letter's code in hex.
        const auto first = static_cast<unsigned char>(type[0]);
        // For "xterm" the letter's code is 0x78, so x/xterm is tried first and then 78/xterm.
        const std::string hex = {"0123456789abcdef"[first >> 4], "0123456789abcdef"[first & 15]};
        for (const std::string& sub : {std::string(1, type[0]), hex}) {
            if (std::optional<std::string> bytes =
                    readFile(folder + "/" + sub + "/" + std::string(type))) {
                // A file that does not parse is passed over and the search goes on. The
                // description is changed only on success.
                if (std::optional<Entry> entry = parse(std::move(*bytes))) {
                    description.entry_ = std::make_shared<const Entry>(std::move(*entry));
                    return LoadResult::Loaded;
                }
            }
        }
    }
    return database ? LoadResult::UnknownType : LoadResult::NoDatabase;
}

bool Description::flag(std::string_view name) const {
    if (!entry_)
        return false;
    const Entry& current = *entry_;
    if (const Standard* s = standard(name, Kind::Flag)) {
        // An entry may hold fewer flags than the index needs, which means the flag is absent. Only
        // 1 counts as set, so a cancelled flag reads as false.
        return s->index < current.flagCount &&
               current.bytes[current.flagsAt + static_cast<std::size_t>(s->index)] == 1;
    }
    const Entry::Extended* e = extended(current, name, Kind::Flag);
    return e != nullptr && e->value == 1;
}

int Description::number(std::string_view name) const {
    if (!entry_)
        return -1;
    const Entry& current = *entry_;
    int value = -1;
    if (const Standard* s = standard(name, Kind::Number)) {
        if (s->index < current.numberCount) {
            const auto i = static_cast<std::size_t>(s->index);
            value = current.wideNumbers ? read32(current.bytes, current.numbersAt + 4 * i)
                                        : read16(current.bytes, current.numbersAt + 2 * i);
        }
    } else if (const Entry::Extended* e = extended(current, name, Kind::Number)) {
        value = e->value;
    }
    // Absent and cancelled numbers are different negative values in the entry; callers see -1 for
    // both.
    return value < 0 ? -1 : value;
}

// Absent, cancelled and unreadable strings all come back empty, which is what TerminalSession
// tests for. Padding is removed at each call, and parameters are left unfilled.
std::string Description::text(std::string_view name) const {
    if (!entry_)
        return {};
    const Entry& current = *entry_;
    if (const Standard* s = standard(name, Kind::String)) {
        if (s->index >= current.stringCount) {
            return {};
        }
        const int offset =
            read16(current.bytes, current.offsetsAt + 2 * static_cast<std::size_t>(s->index));
        return withoutPadding(
            tableString(current.bytes, current.tableAt, current.tableSize, offset).value_or(""));
    }
    const Entry::Extended* e = extended(current, name, Kind::String);
    return e == nullptr ? std::string{} : withoutPadding(e->text);
}

} // namespace terminal::terminfo
