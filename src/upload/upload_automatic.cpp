// The automatic upload's byte cycle: RTS raised for one byte, the byte kept, the record acked.
#include "upload/upload_automatic.h"

#include "link/device_endings.h"
#include "link/establish_communication.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/diagnostics.h"
#include "platform/termination.h"
#include "ports/uart.h"
#include "upload/upload_session.h"

namespace upload {

namespace {

// The byte cycle, to its ending.
void transfer(devlink::Port chosen, const UploadSettings& settings, platform::File& output) {
    namespace port = devlink::SerialPort;
    // One turn asks for and handles one byte. The loop has no condition, so it is left by one of
    // the returns or by an exception.
    for (;;) {
        port::writeModemControl(port::kDtrAndRts);
        const auto waited = port::waitForByteOrEsc(chosen, devlink::silentAtUs());
        // RTS drops before the result is looked at, so each branch below starts with it off, and
        // keepByte relies on that.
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
        // An acked record skips the DSR test at the foot of the loop. If the cable goes then, the
        // next wait turns silent and the DSR test there tells the two endings apart.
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

} // namespace

// The file is opened before the screen and the ENQ, so a name that cannot be opened throws before
// the device is asked for data.
void uploadAutomatic() {
    platform::diagnostics::actionStarted("automatic upload");
    devlink::establishCommunication();
    const UploadSettings settings = currentUploadSettings();
    platform::File output = openOutputFile(settings);
    openUploadScreen();
    startTransfer();
    const devlink::Port chosen = devlink::portOf(params::commParameters.lineSpec);
    try {
        transfer(chosen, settings, output);
    } catch (const platform::TerminationRequested&) {
        // output belongs to this function, so it outlives the unwound transfer and can still take
        // bytes.
        keepLastBytes(settings, output);
        throw;
    }
}

} // namespace upload
