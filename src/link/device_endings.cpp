// The interrupted, disconnected and silent endings: the log, the channels and the observer.
#include "link/device_endings.h"

#include "platform/diagnostics.h"
#include "platform/files.h"

namespace devlink {

// Ends a device action early: each ending is recorded in the link and logged before its channels
// are closed, so both are done even if closing throws. The three ending functions share
// closeChannels and differ in whether the observer hears before or after it, while silentAtUs
// gives waits the deadline that leads to the silent ending.
void closeChannels(DeviceLink& link, platform::File* output) {
    // Goes before closeAll, which closes every open file itself, so that a failed last write of
    // output is met here.
    if (output != nullptr && output->isOpen())
        output->close();
    link.port.closeAll();
}

void endInterrupted(DeviceLink& link, DeviceAction action, DeviceObserver& observer,
                    platform::File* output) {
    link.ending = DeviceEnding::Interrupted;
    platform::diagnostics::actionEnded("interrupted");
    closeChannels(link, output);
    observer.ended(action, DeviceEnding::Interrupted);
}

void endDisconnected(DeviceLink& link, DeviceAction action, DeviceObserver& observer,
                     platform::File* output) {
    link.ending = DeviceEnding::Disconnected;
    platform::diagnostics::actionEnded("disconnected (DSR lost)");
    observer.ended(action, DeviceEnding::Disconnected);
    closeChannels(link, output);
}

std::int64_t silentAtUs(const DeviceLink& link) {
    if (link.silenceLimitUs < 0)
        return -1;
    // On the clock the port's waits compare with: at 12,000,000 with a limit of 5,000,000 the wait
    // gives up at 17,000,000.
    return link.keys().monotonicUs() + link.silenceLimitUs;
}

void endSilent(DeviceLink& link, DeviceAction action, DeviceObserver& observer,
               platform::File* output) {
    link.ending = DeviceEnding::Silent;
    platform::diagnostics::actionEnded("device fell silent");
    closeChannels(link, output);
    observer.ended(action, DeviceEnding::Silent);
}

} // namespace devlink
