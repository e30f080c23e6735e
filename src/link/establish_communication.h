// DTR raised, and the wait for the device's DSR under the detection timer.
#pragma once

#include <string_view>

#include "link/device_link.h"
#include "link/device_observer.h"

namespace devlink {

// Tells the observer which port is tried (the line specification's first four characters),
// raises DTR on the chosen port and returns once the device shows DSR. A device that shows no
// DSR within four seconds (or by the timer's latest time) throws DetectionTimeout.
void establishCommunication(DeviceLink& link, std::string_view lineSpec, DeviceObserver& observer);

} // namespace devlink
