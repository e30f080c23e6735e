// The console fixture's scratch directory and screen read-back helpers.
#include "support/console_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "screen/console.h"

namespace testing_support {

// Reads the console model back as text and colours, and gives each test a scratch directory as its
// current one. SetUp remembers the old directory, enters the new one and attaches the scripted
// terminal; TearDown undoes this in an order that lets the directory be removed.
std::string rowText(const screen::Console& console, int row, int fromColumn, int toColumn) {
    std::string text;
    for (int c = fromColumn; c <= toColumn; ++c)
        text.push_back(static_cast<char>(console.readCharAt(row, c)));
    return text;
}

std::pair<int, int> colours(const screen::Console& console, int row, int column) {
    const int attr = console.readAttrAt(row, column);
    // The low four bits are the foreground and the next three the background; the top bit is
    // dropped, so 0x9E gives 14 and 1.
    return {attr & 0x0F, (attr >> 4) & 0x07};
}

std::string screenDump(const screen::Console& console) {
    std::ostringstream out;
    for (int r = 1; r <= 25; ++r) {
        out << (r < 10 ? " " : "") << r << "|";
        for (char c : rowText(console, r))
            out << (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126 ? '#'
                                                                                              : c);
        out << "|\n";
    }
    return out.str();
}

void ConsoleTest::SetUp() {
    previous_ = std::filesystem::current_path();
    // mkdtemp writes the final name over the X characters, so it needs a modifiable string.
    std::string templ = (std::filesystem::temp_directory_path() / "vokitra-test-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
    std::filesystem::current_path(dir_);
    console.attach(terminal);
}

void ConsoleTest::TearDown() {
    // Open files are closed and the directory is left before it is deleted.
    platform::closeAllFiles();
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string ConsoleTest::readFile(const std::filesystem::path& path) const {
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void ConsoleTest::writeFile(const std::filesystem::path& path, std::string_view bytes) const {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testing_support
