// The shared parts of the cases that drive a collector: its records and the common waits.
#include "e2e/device_case.h"

#include "e2e/screen_text.h"

#include <algorithm>
#include <filesystem>

namespace e2e {

// Builds the records expected from the collector and uploads them in both modes, comparing the
// saved file and the logged traffic with them. Each pass starts at the main menu and returns
// there, which the next one relies on. Item numbers repeat every 97 records while the first field
// keeps counting, so index 97 gives REC100097,ITEM-0.
std::string DeviceCase::records(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += "REC" + std::to_string(100000 + i) + ",ITEM-" + std::to_string(i % 97) + "\n";
    return bytes;
}

void DeviceCase::nameFile(std::string_view name) {
    ASSERT_TRUE(s.waitForText(8, "Name Of The Saving File:", 28));
    s.type(name);
    s.press(Key::Enter);
}

void DeviceCase::uploadInEachMode(
    int count, std::chrono::seconds timeout,
    const std::function<void(const std::vector<LogEvent>&)>& checkLog) {
    const std::string stored = records(count);
    for (const char* mode : {"2", "3"}) {
        SCOPED_TRACE(mode);
        const bool interactive = mode[0] == '3';
        // Without the earlier log, the events read below belong to this upload alone.
        std::filesystem::remove(logPath());
        s.type(mode);
        nameFile(interactive ? "inter" : "auto");
        if (interactive) {
            // Answers go in batches of 100 with alternating case: 250 records take 100 A, 100 a
            // and 50 A.
            ASSERT_TRUE(s.waitForText(21, "Command Keys:", 2));
            // Either case of A answers a record.
            for (int i = 0; i < count; i += 100)
                s.type(std::string(static_cast<std::size_t>(std::min(100, count - i)),
                                   (i / 100) % 2 ? 'a' : 'A'));
        }
        ASSERT_TRUE(waitForScreenText("End of transmission, Hit any key to continue.", timeout));
        EXPECT_EQ(readFile(interactive ? "inter.DAT" : "auto.DAT"), stored + "\x04");
        const auto events = log();
        // The collector should receive one ENQ, then one ACK per record; the closing EOT gets
        // none.
        EXPECT_EQ(loggedBytes(events, "rx"),
                  "\x05" + std::string(static_cast<std::size_t>(count), '\x06'));
        EXPECT_EQ(loggedBytes(events, "tx"), stored + "\x04");
        if (checkLog)
            checkLog(events);
        s.type(" ");
        ASSERT_TRUE(s.waitForText(8, "Vokitra Interface Program"));
    }
}

} // namespace e2e
