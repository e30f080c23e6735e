// The shared parts of the cases that drive a collector: its records and the common waits.
#include "e2e/device_case.h"

#include "e2e/screen_text.h"

namespace e2e {

std::string DeviceCase::records(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += "REC" + std::to_string(100000 + i) + ",ITEM-" + std::to_string(i % 97) + "\n";
    return bytes;
}

::testing::AssertionResult DeviceCase::waitForScreenText(std::string_view text,
                                                         std::chrono::milliseconds timeout) {
    const std::string wanted = cp437(text);
    return s.waitFor(
        [&](const VtermSession& t) {
            for (int r = 1; r <= t.rows(); ++r)
                if (t.rowText(r).find(wanted) != std::string::npos)
                    return true;
            return false;
        },
        timeout, text);
}

void DeviceCase::nameFile(std::string_view name) {
    ASSERT_TRUE(s.waitForText(8, "Name Of The Saving File:", 28));
    s.type(name);
    s.press(Key::Enter);
}

} // namespace e2e
