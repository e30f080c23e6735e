// The automatic upload: every record the device sends is accepted at once.
#pragma once

#include "upload/upload_session.h"

namespace upload {

// Finds the device, sends ENQ and answers each record terminator with ACK until EOT, keeping
// every byte as the settings say. Esc from the key source while the device is silent ends it.
void uploadAutomatic(const UploadJob& job);

} // namespace upload
