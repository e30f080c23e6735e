// The pieces both uploads run in the same order: settings, file, channel, title, ENQ, EOT.
#include "upload/upload_session.h"

#include <span>
#include <string>
#include <string_view>

#include "link/device_endings.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "platform/diagnostics.h"
#include "platform/platform_error.h"
#include "screen/console.h"
#include "upload/file_name_dialog.h"

namespace upload {

namespace {

constexpr std::string_view kChannelOptions = ",RS,CS,DS,CD,TB1,RB4000";
constexpr std::string_view kTitle = "Uploading Data";
constexpr std::string_view kEndOfTransmission = "End of transmission, Hit any key to continue.";
constexpr int kTitleColumn = 33;
constexpr int kEchoTop = 4;
constexpr int kEchoBottom = 18;

} // namespace

UploadTally uploadTally;
UploadWatch uploadWatch;

UploadSettings currentUploadSettings() {
    uploadTally = UploadTally{};
    const auto& cp = params::commParameters;
    return UploadSettings{
        .terminator = params::terminatorByte(cp.recordTerminator),
        .display = params::settingIs(cp.displayData, "YES"),
        .save = params::settingIs(cp.saveDataToFile, "YES"),
    };
}

platform::File openOutputFile(const UploadSettings& settings) {
    if (!settings.save)
        return {};
    platform::File output =
        uploadWatch.outputPath == kStandardOutputName ? platform::File::standardOutput()
        : !uploadWatch.outputPath.empty()
            ? platform::File::open(uploadWatch.outputPath,
                                   platform::File::Mode::WriteTruncateCreate)
            : platform::File::open(outputFilePath(), platform::File::Mode::WriteTruncateCreate);
    uploadTally.outputOpened = true;
    return output;
}

void openUploadScreen() {
    using namespace screen;
    devlink::SerialPort::open(params::commParameters.lineSpec + std::string(kChannelOptions));
    Console::setColours(15, 0);
    Console::moveCursor(1, 1);
    Console::writeLine(std::string(79, ' '));
    Console::moveCursor(1, kTitleColumn, false);
    Console::writeLine(kTitle);
    Console::setColours(7, 0);
    Console::setTextWindow(kEchoTop, kEchoBottom);
}

void startTransfer() {
    devlink::SerialPort::writeModemControl(devlink::SerialPort::kDtrOnly);
    devlink::SerialPort::readData();
    devlink::SerialPort::writeData(kEnq);
    uploadTally.startedUs = screen::Console::monotonicUs();
}

void keepByte(std::uint8_t byte, const UploadSettings& settings, platform::File& output) {
    platform::diagnostics::byteReceived(byte == settings.terminator);
    if (settings.display)
        screen::Console::writeText(std::string(1, static_cast<char>(byte)));
    if (settings.save)
        output.append(std::span<const std::uint8_t>(&byte, 1));
    ++uploadTally.bytes;
    if (byte == settings.terminator)
        ++uploadTally.records;
    if (uploadWatch.onByteKept)
        uploadWatch.onByteKept();
}

void keepLastBytes(const UploadSettings& settings, platform::File& output) {
    namespace port = devlink::SerialPort;
    // After an ending has closed the channel there is nothing left to take, and a register
    // access would take the device again.
    if (!port::channelOpen())
        return;
    try {
        port::writeModemControl(port::kDtrOnly);
        port::takeLastBytes([&](std::uint8_t byte) { keepByte(byte, settings, output); });
    } catch (const platform::PlatformError& e) {
        // The device lost or the disk full just now: what was kept stays, and the program
        // ends as it was asked to.
        platform::diagnostics::error(e.code(), e.detail());
    }
}

void endOfTransmission(BlankLine blankLine, platform::File& output) {
    if (blankLine == BlankLine::Before)
        screen::Console::writeLine("");
    platform::diagnostics::actionEnded("complete (EOT)");
    screen::Console::writeLine(kEndOfTransmission);
    screen::Console::waitKey();
    devlink::closeChannels(&output);
    devlink::deviceEnding = devlink::DeviceEnding::Complete;
}

} // namespace upload
