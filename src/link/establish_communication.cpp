// Finding the device: its presence is DSR answering DTR, within the detection timer's time.
#include "link/establish_communication.h"

#include "platform/termination.h"
#include "ports/uart.h"

namespace devlink {

void establishCommunication(DeviceLink& link, std::string_view lineSpec, DeviceObserver& observer) {
    link.ending = DeviceEnding::Running;
    observer.detecting(lineSpec.substr(0, 4));

    armDetectionTimer(link.detection, link.keys().monotonicUs());
    link.port.writeModemControl(SerialPort::kDtrOnly);
    while ((link.port.readModemStatus() & ports::kModemDsr) == 0) {
        platform::throwIfTerminationRequested();
        checkDetectionTimer(link.detection, link.keys().monotonicUs());
        link.port.idleFor(ports::UartWatch::ModemLines, link.detection.deadlineUs);
    }
    disarmDetectionTimer(link.detection);
}

} // namespace devlink
