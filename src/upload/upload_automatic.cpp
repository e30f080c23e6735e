// The automatic upload's byte cycle: RTS raised for one byte, the byte kept, the record acked.
#include "upload/upload_automatic.h"

#include "link/device_endings.h"
#include "link/establish_communication.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/diagnostics.h"
#include "ports/uart.h"
#include "upload/upload_session.h"

namespace upload {

void uploadAutomatic() {
    namespace port = devlink::SerialPort;
    platform::diagnostics::actionStarted("automatic upload");
    devlink::establishCommunication();
    const UploadSettings settings = currentUploadSettings();
    platform::File output = openOutputFile(settings);
    openUploadScreen();
    startTransfer();
    const devlink::Port chosen = devlink::portOf(params::commParameters.lineSpec);
    for (;;) {
        port::writeModemControl(port::kDtrAndRts);
        const auto waited = port::waitForByteOrEsc(chosen, devlink::silentAtUs());
        port::writeModemControl(port::kDtrOnly);
        if (waited == port::WaitResult::Esc) {
            devlink::endInterrupted(&output);
            return;
        }
        if (waited == port::WaitResult::Silent) {
            // Silence with DSR gone is a pulled cable, not a device that stopped.
            if ((port::readModemStatus() & ports::kModemDsr) == 0)
                devlink::endDisconnected(&output);
            else
                devlink::endSilent(&output);
            return;
        }
        const std::uint8_t byte = port::readData();
        keepByte(byte, settings, output);
        if (byte == settings.terminator) {
            port::writeData(kAck);
            continue;
        }
        if (byte == kEot) {
            endOfTransmission(BlankLine::Before, output);
            return;
        }
        if ((port::readModemStatus() & ports::kModemDsr) == 0) {
            devlink::endDisconnected(&output);
            return;
        }
    }
}

} // namespace upload
