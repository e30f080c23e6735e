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

void DeviceCase::nameFile(std::string_view name) {
    ASSERT_TRUE(s.waitForText(8, "Name Of The Saving File:", 28));
    s.type(name);
    s.press(Key::Enter);
}

} // namespace e2e
