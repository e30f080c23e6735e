// The full screen's observer of the device protocol: it draws, echoes and asks.
#pragma once

#include "link/device_observer.h"

namespace screen {
class Console;
}

namespace shell {

class ScreenObserver : public devlink::DeviceObserver {
public:
    explicit ScreenObserver(screen::Console& console) : console_(console) {}

    void detecting(std::string_view portName) override;
    void clearing() override;
    void uploadOpening(devlink::DeviceAction action) override;
    void uploadOpened() override;
    void echo(std::uint8_t byte) override;
    // The user's key, with a beep for one that answers nothing.
    devlink::RecordAnswer answerRecord() override;
    void answerRefused() override;
    void ended(devlink::DeviceAction action, devlink::DeviceEnding ending) override;

private:
    screen::Console& console_;
};

} // namespace shell
