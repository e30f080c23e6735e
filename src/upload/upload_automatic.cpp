// The automatic upload's byte cycle: RTS raised for one byte, the byte kept, the record acked.
#include "upload/upload_automatic.h"

#include "link/device_endings.h"
#include "link/establish_communication.h"
#include "platform/diagnostics.h"
#include "platform/termination.h"
#include "ports/uart.h"

namespace upload {

namespace {

using devlink::SerialPort;
constexpr devlink::DeviceAction kAction = devlink::DeviceAction::AutomaticUpload;

// The byte cycle, to its ending.
void transfer(const UploadJob& job, devlink::Port chosen, const UploadSettings& settings,
              platform::File& output) {
    auto& link = job.link;
    auto& port = link.port;
    for (;;) {
        // RTS goes up once for each pass, so the device is asked for one byte at a time. The
        // silence deadline is worked out anew with each pass.
        port.writeModemControl(SerialPort::kDtrAndRts);
        const auto waited = port.waitForByteOrEsc(chosen, devlink::silentAtUs(link));
        // Lowered before the result is looked at, so every way out of the wait, and keepByte too,
        // runs with RTS off and DTR still up.
        port.writeModemControl(SerialPort::kDtrOnly);
        if (waited == SerialPort::WaitResult::Esc) {
            devlink::endInterrupted(link, kAction, job.observer, &output);
            return;
        }
        if (waited == SerialPort::WaitResult::Silent) {
            // Silence with DSR gone is a pulled cable, not a device that stopped.
            if ((port.readModemStatus() & ports::kModemDsr) == 0)
                devlink::endDisconnected(link, kAction, job.observer, &output);
            else
                devlink::endSilent(link, kAction, job.observer, &output);
            return;
        }
        const std::uint8_t byte = port.readData();
        // Kept before it is tested, so terminators and the EOT itself are echoed, saved and
        // counted like data.
        keepByte(job, byte, settings, output);
        // This path skips the DSR test below; a device lost right after its record is noticed in
        // the silent branch of the next wait.
        if (byte == settings.terminator) {
            port.writeData(kAck);
            continue;
        }
        if (byte == kEot) {
            endOfTransmission(job, kAction, output);
            return;
        }
        // Within a record a lost DSR ends the upload at once, without waiting out the silence.
        if ((port.readModemStatus() & ports::kModemDsr) == 0) {
            devlink::endDisconnected(link, kAction, job.observer, &output);
            return;
        }
    }
}

} // namespace

void uploadAutomatic(const UploadJob& job) {
    platform::diagnostics::actionStarted("automatic upload");
    devlink::establishCommunication(job.link, job.settings.lineSpec, job.observer);
    // startUpload resets the tally, so it must come before openOutputFile, which sets outputOpened
    // in it. The file is opened before ENQ goes out: if opening throws, the device has not been
    // asked to send.
    const UploadSettings settings = startUpload(job);
    platform::File output = openOutputFile(job, settings);
    openUploadChannel(job, kAction);
    startTransfer(job);
    const devlink::Port chosen = devlink::portOf(job.settings.lineSpec);
    try {
        transfer(job, chosen, settings, output);
    } catch (const platform::TerminationRequested&) {
        // The output lives outside the try block and is still open here. Rethrowing lets the
        // termination carry on once the last bytes are kept.
        keepLastBytes(job, settings, output);
        throw;
    }
}

} // namespace upload
