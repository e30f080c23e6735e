// The interactive upload: the user accepts, rejects or ends at every record.
#pragma once

#include "upload/upload_session.h"

namespace upload {

// Finds the device, sends ENQ and at each record terminator asks the observer for A (ACK), N
// (NAK, the record comes again) or E/Esc (CAN, the upload ends), keeping every byte as the
// settings say, until EOT.
void uploadInteractive(const UploadJob& job);

} // namespace upload
