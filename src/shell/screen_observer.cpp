// Each event of the device protocol as the full screen shows it, in the screens of its folder.
#include "shell/screen_observer.h"

#include "link/clear_screen.h"
#include "link/ending_screen.h"
#include "link/establish_screen.h"
#include "screen/console.h"
#include "upload/upload_screen.h"

namespace shell {

using devlink::DeviceAction;
using devlink::DeviceEnding;

void ScreenObserver::detecting(std::string_view portName) {
    devlink::drawEstablishingBanner(console_, portName);
}

void ScreenObserver::clearing() {
    devlink::drawClearingTitle(console_);
}

void ScreenObserver::uploadOpening(DeviceAction action) {
    if (action == DeviceAction::InteractiveUpload)
        upload::drawCommandHints(console_);
}

void ScreenObserver::uploadOpened() {
    upload::drawUploadTitle(console_);
}

void ScreenObserver::echo(std::uint8_t byte) {
    upload::echoByte(console_, byte);
}

devlink::RecordAnswer ScreenObserver::answerRecord() {
    return upload::answerFromKey(console_);
}

void ScreenObserver::answerRefused() {
    console_.beep();
}

void ScreenObserver::ended(DeviceAction action, DeviceEnding ending) {
    if (ending != DeviceEnding::Complete) {
        devlink::showEndingMessage(console_, ending);
        return;
    }
    if (action == DeviceAction::MemoryClear)
        devlink::showCleared(console_);
    else
        upload::showEndOfTransmission(console_, action);
}

} // namespace shell
