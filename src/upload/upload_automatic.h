// The automatic upload: every record the device sends is accepted at once.
#pragma once

namespace upload {

// Finds the device, sends ENQ and answers each record terminator with ACK until EOT, echoing
// and saving every byte as the settings say. Esc while the device is silent ends it.
void uploadAutomatic();

} // namespace upload
