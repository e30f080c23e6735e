// The pieces both uploads run in the same order: settings, file, channel, ENQ, EOT.
#include "upload/upload_session.h"

#include <span>
#include <string>
#include <string_view>

#include "link/device_endings.h"
#include "platform/diagnostics.h"
#include "platform/platform_error.h"

namespace upload {

namespace {

constexpr std::string_view kChannelOptions = ",RS,CS,DS,CD,TB1,RB4000";

} // namespace

UploadSettings startUpload(const UploadJob& job) {
    job.tally = UploadTally{};
    const auto& cp = job.settings;
    return UploadSettings{
        .terminator = params::terminatorByte(cp.recordTerminator),
        .display = params::settingIs(cp.displayData, "YES"),
        .save = params::settingIs(cp.saveDataToFile, "YES"),
    };
}

platform::File openOutputFile(const UploadJob& job, const UploadSettings& settings) {
    if (!settings.save)
        return {};
    platform::File output = job.outputPath == kStandardOutputName
                                ? platform::File::standardOutput()
                                : platform::File::open(std::string(job.outputPath),
                                                       platform::File::Mode::WriteTruncateCreate);
    job.tally.outputOpened = true;
    return output;
}

void openUploadChannel(const UploadJob& job, devlink::DeviceAction action) {
    job.observer.uploadOpening(action);
    job.link.port.open(job.settings.lineSpec + std::string(kChannelOptions));
    job.observer.uploadOpened();
}

void startTransfer(const UploadJob& job) {
    auto& port = job.link.port;
    port.writeModemControl(devlink::SerialPort::kDtrOnly);
    port.readData();
    port.writeData(kEnq);
    job.tally.startedUs = job.link.keys().monotonicUs();
}

void keepByte(const UploadJob& job, std::uint8_t byte, const UploadSettings& settings,
              platform::File& output) {
    platform::diagnostics::byteReceived(byte == settings.terminator);
    if (settings.display)
        job.observer.echo(byte);
    if (settings.save)
        output.append(std::span<const std::uint8_t>(&byte, 1));
    ++job.tally.bytes;
    if (byte == settings.terminator)
        ++job.tally.records;
    job.observer.byteKept();
}

void keepLastBytes(const UploadJob& job, const UploadSettings& settings, platform::File& output) {
    auto& port = job.link.port;
    // After an ending has closed the channel there is nothing left to take, and a register
    // access would take the device again.
    if (!port.channelOpen())
        return;
    try {
        port.writeModemControl(devlink::SerialPort::kDtrOnly);
        port.takeLastBytes([&](std::uint8_t byte) { keepByte(job, byte, settings, output); });
    } catch (const platform::PlatformError& e) {
        // The device lost or the disk full just now: what was kept stays, and the program
        // ends as it was asked to.
        platform::diagnostics::error(e.code(), e.detail());
    }
}

void endOfTransmission(const UploadJob& job, devlink::DeviceAction action, platform::File& output) {
    platform::diagnostics::actionEnded("complete (EOT)");
    job.observer.ended(action, devlink::DeviceEnding::Complete);
    devlink::closeChannels(job.link, &output);
    job.link.ending = devlink::DeviceEnding::Complete;
}

} // namespace upload
