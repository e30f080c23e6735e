// The interactive upload: the user accepts, rejects or ends at every record.
#pragma once

namespace upload {

// Finds the device, sends ENQ and stops at each record terminator for A (ACK), N (NAK, the
// record comes again) or E/Esc (CAN, the upload ends), echoing and saving every byte as the
// settings say, until EOT.
void uploadInteractive();

} // namespace upload
