// The interactive upload: the byte cycle, the record question and the answers' bytes.
#include "upload/upload_interactive.h"

#include "link/device_endings.h"
#include "link/establish_communication.h"
#include "platform/diagnostics.h"
#include "platform/termination.h"
#include "ports/uart.h"

namespace upload {

namespace {

using devlink::RecordAnswer;
using devlink::SerialPort;
constexpr devlink::DeviceAction kAction = devlink::DeviceAction::InteractiveUpload;

enum class PromptEnd { Answered, Ended, Disconnected };

// The byte each answer sends.
std::uint8_t answerByte(RecordAnswer answer) {
    switch (answer) {
    case RecordAnswer::Accept:
        return kAck;
    case RecordAnswer::Reject:
        return kNak;
    case RecordAnswer::End:
    case RecordAnswer::None:
        break;
    }
    return kCan;
}

// DSR is looked at after each key, whatever it was: a lost device ends the upload before a key
// is acted on.
PromptEnd recordPrompt(const UploadJob& job) {
    auto& port = job.link.port;
    for (;;) {
        const RecordAnswer answer = job.observer.answerRecord();
        if ((port.readModemStatus() & ports::kModemDsr) == 0)
            return PromptEnd::Disconnected;
        if (answer != RecordAnswer::None) {
            port.writeData(answerByte(answer));
            return answer == RecordAnswer::End ? PromptEnd::Ended : PromptEnd::Answered;
        }
        job.observer.answerRefused();
    }
}

// The byte cycle and the record prompts, to the ending.
void transfer(const UploadJob& job, const UploadSettings& settings, platform::File& output) {
    auto& link = job.link;
    auto& port = link.port;
    for (;;) {
        port.writeModemControl(SerialPort::kDtrAndRts);
        const auto waited = port.waitForByteKeepingKeys();
        port.writeModemControl(SerialPort::kDtrOnly);
        if (waited == SerialPort::WaitResult::Esc) {
            // Taken as the E/Esc answer of a record prompt.
            port.writeData(kCan);
            devlink::endInterrupted(link, kAction, job.observer, &output);
            return;
        }
        if (waited == SerialPort::WaitResult::Disconnected) {
            devlink::endDisconnected(link, kAction, job.observer, &output);
            return;
        }
        const std::uint8_t byte = port.readData();
        keepByte(job, byte, settings, output);
        if (byte == kEot) {
            endOfTransmission(job, kAction, output);
            return;
        }
        if (byte != settings.terminator)
            continue;
        switch (recordPrompt(job)) {
        case PromptEnd::Answered:
            break;
        case PromptEnd::Ended:
            devlink::endInterrupted(link, kAction, job.observer, &output);
            return;
        case PromptEnd::Disconnected:
            devlink::endDisconnected(link, kAction, job.observer, &output);
            return;
        }
    }
}

} // namespace

void uploadInteractive(const UploadJob& job) {
    platform::diagnostics::actionStarted("interactive upload");
    devlink::establishCommunication(job.link, job.settings.lineSpec, job.observer);
    const UploadSettings settings = startUpload(job);
    platform::File output = openOutputFile(job, settings);
    openUploadChannel(job, kAction);
    startTransfer(job);
    try {
        transfer(job, settings, output);
    } catch (const platform::TerminationRequested&) {
        keepLastBytes(job, settings, output);
        throw;
    }
}

} // namespace upload
