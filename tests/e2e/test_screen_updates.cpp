// Screens drawn by updates against the same screens drawn whole: what a renderer that sends only
// changes can get wrong (colours alone, the last cell, scrolled windows, a resize mid-upload).
//
// After the updates, the terminal is resized so that the screen's place moves by a row and a
// column; the program draws the screen whole there, and it must equal what the updates left.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/program_case.h"

namespace e2e {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct Shown {
    std::uint8_t ch;
    int fg;
    int bg;
    bool blink;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// The 80 x 25 screen as the terminal shows it, centred in it.
std::vector<Shown> screenOf(const VtermSession& s) {
    const int top = (s.rows() - kRows) / 2;
    const int left = (s.columns() - kColumns) / 2;
    std::vector<Shown> cells;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const ScreenCell cell = s.cell(top + r, left + c);
            cells.push_back({cell.ch, cell.fg, cell.bg, cell.blink});
        }
    }
    return cells;
}

std::string difference(const std::vector<Shown>& a, const std::vector<Shown>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            const auto cell = [](const Shown& x) {
                return "byte " + std::to_string(x.ch) + " fg " + std::to_string(x.fg) + " bg " +
                       std::to_string(x.bg);
            };
            return "row " + std::to_string(i / kColumns + 1) + " column " +
                   std::to_string(i % kColumns + 1) + ": updates left " + cell(a[i]) +
                   ", drawn whole " + cell(b[i]);
        }
    }
    return {};
}

class ScreenUpdates : public ProgramCase {
protected:
    std::string memory() const { return path("collector.mem").string(); }
    void startWithCollector(const std::string& options = "realtime=1") {
        writeFile("VOKITRA.DAT", "COM1 9600 E72YESNO LF \r\n");
        startProgram({}, {{"VOKITRA_COM1", "sim:" + memory() + "?" + options}});
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }

    static std::string records(int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i) {
            std::string record =
                "RECORD " + std::to_string(100000 + i) + " ITEM-" + std::to_string(i % 97);
            record.resize(39, '.');
            bytes += record + "\n";
        }
        return bytes;
    }

    // The screen the updates left equals the screen drawn whole one row down and one column
    // right; the terminal is then back at its size, drawn whole again.
    ::testing::AssertionResult sameWhenDrawnWhole() {
        // The frame that showed what the case waited for may still be arriving.
        for (std::size_t before = SIZE_MAX; before != s.output().size();) {
            before = s.output().size();
            s.pump(std::chrono::milliseconds{150});
        }
        const std::vector<Shown> updated = screenOf(s);
        const int rows = s.rows();
        const int columns = s.columns();
        s.resize(rows + 2, columns + 2);
        std::string last;
        const auto drawn = s.waitFor(
            [&](const VtermSession& t) {
                last = difference(updated, screenOf(t));
                return last.empty();
            },
            kDefaultTimeout, "the screen drawn whole");
        s.resize(rows, columns);
        if (!drawn) {
            return ::testing::AssertionFailure() << last << "\n" << drawn.message();
        }
        return s.waitFor([&](const VtermSession& t) { return screenOf(t) == updated; },
                         kDefaultTimeout, "the screen drawn whole at its first size");
    }
};

TEST_F(ScreenUpdates, ShouldRecolourTheMenuItemsWhoseTextStays) {
    startWithCollector();
    ASSERT_TRUE(s.waitFor([](const VtermSession& t) { return t.bgAt(10, 30) == 7; }));
    s.press(Key::Down);
    ASSERT_TRUE(
        s.waitFor([](const VtermSession& t) { return t.bgAt(11, 30) == 7 && t.bgAt(10, 30) == 1; },
                  kDefaultTimeout, "item 2 highlighted, item 1 not"));
    EXPECT_TRUE(sameWhenDrawnWhole());
    s.press(Key::Esc);
    EXPECT_TRUE(s.waitForExit());
}

TEST_F(ScreenUpdates, ShouldRewriteTheStatusRowToItsLastCellWithoutScrolling) {
    startWithCollector();
    const std::string row1 = s.rowText(1);
    s.type("1");
    ASSERT_TRUE(
        s.waitForRows({{8, "Communication Parameters", 25}, {25, "<F2> to Load Defaults", 59}}));
    EXPECT_TRUE(sameWhenDrawnWhole());
    s.press(Key::F10);
    ASSERT_TRUE(s.waitForText(25, "COMMUNICATION PARAMETERS", 1));
    EXPECT_EQ(s.rowText(1), row1) << "the first row stayed where it was";
    EXPECT_TRUE(sameWhenDrawnWhole());
}

TEST_F(ScreenUpdates, ShouldDrawOverAScrolledEchoWindow) {
    writeFile("collector.mem", records(40));
    startWithCollector();
    s.type("2");
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue.",
                                  std::chrono::seconds(30)));
    ASSERT_TRUE(waitForScreenText("RECORD 100039 ITEM-39"));
    EXPECT_TRUE(sameWhenDrawnWhole());
    // Back at the menu, drawn over the rows above, in and below the window that scrolled.
    s.type(" ");
    ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    EXPECT_TRUE(sameWhenDrawnWhole());
}

TEST_F(ScreenUpdates, ShouldKeepEchoingAcrossAResizeMidUpload) {
    writeFile("collector.mem", records(80));
    startWithCollector();
    s.type("2");
    ASSERT_TRUE(waitForScreenText("RECORD 100010", std::chrono::seconds(30)));
    s.resize(30, 90);
    ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue.",
                                  std::chrono::seconds(30)));
    // Centred: the screen starts on row 3, column 6.
    EXPECT_TRUE(s.rowMatches({3, "Uploading Data", 6 + 32}));
    EXPECT_TRUE(waitForScreenText("RECORD 100079 ITEM-79"));
    EXPECT_TRUE(sameWhenDrawnWhole());
}

} // namespace
} // namespace e2e
