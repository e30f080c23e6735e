// The banner naming the port, DTR raised, and the wait for the device's DSR.
#pragma once

namespace devlink {

// Returns once the device shows DSR, leaving the colours at bright white on black and the cursor
// hidden on row 3. A device that shows no DSR within four seconds throws DetectionTimeout.
void establishCommunication();

} // namespace devlink
