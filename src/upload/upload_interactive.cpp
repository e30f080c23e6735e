// The interactive upload: the byte cycle, the record prompt and its command keys.
#include "upload/upload_interactive.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "link/device_endings.h"
#include "link/establish_communication.h"
#include "link/serial_port.h"
#include "platform/diagnostics.h"
#include "platform/termination.h"
#include "ports/uart.h"
#include "screen/console.h"
#include "upload/upload_session.h"

namespace upload {

namespace {

namespace port = devlink::SerialPort;

// Runs an upload that stops after each record for the user's answer. uploadInteractive prepares
// the device, file and screen, then transfer raises RTS for one byte at a time and passes it to
// keepByte. A record terminator leads to recordPrompt, which sends the control byte of the pressed
// key and tells transfer whether to go on. RTS stays off throughout the prompt, and the next turn
// of the loop raises it again. Every ending goes through a devlink call or endOfTransmission,
// which is given the output file.
struct CommandHint {
    int row;
    std::string_view letter;
    std::string_view rest;
};
constexpr int kHintsTitleRow = 21;
constexpr int kHintsTitleColumn = 2;
constexpr int kHintColumn = 14;
constexpr std::string_view kHintsTitle = "Command Keys:";
constexpr std::array<CommandHint, 3> kHints{{
    {22, "A", "ck to transmit"},
    {23, "N", "ak to re-transmit"},
    {24, "E", "nd to terminate"},
}};

enum class Answer { Accept, Reject, End };

// Ties a key to the byte sent for it and to its effect on the upload. The key is stored in upper
// case because commandFor folds what was typed before comparing.
struct CommandKey {
    char key;
    Answer answer;
    std::uint8_t byte;
};
constexpr std::array<CommandKey, 4> kCommandKeys{{
    {'A', Answer::Accept, kAck},
    {'N', Answer::Reject, kNak},
    {'E', Answer::End, kCan},
    {'\x1b', Answer::End, kCan},
}};

// The hints stand on rows 21 to 24, below the echo window that openUploadScreen sets afterwards,
// so the echoed data leaves them alone.
void drawHints() {
    using namespace screen;
    Console::moveCursor(kHintsTitleRow, kHintsTitleColumn);
    Console::writeLine(kHintsTitle);
    for (const auto& hint : kHints) {
        Console::moveCursor(hint.row, kHintColumn);
        Console::setColours(15, 0);
        Console::writeText(hint.letter);
        Console::setColours(7, 0);
        Console::writeLine(hint.rest);
    }
}

// An extended key arrives as two bytes and is no command.
std::optional<CommandKey> commandFor(std::string_view key) {
    if (key.size() != 1)
        return std::nullopt;
    // toupper is undefined for a negative char, hence the cast for bytes from 0x80 up. A typed 'n'
    // becomes 'N', and Esc comes through unchanged.
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    for (const auto& command : kCommandKeys)
        if (command.key == up)
            return command;
    return std::nullopt;
}

enum class PromptEnd { Answered, Ended, Disconnected };

// Returns once a command is sent or DSR is found gone. Accept and Reject both give Answered, since
// the byte sent is their only difference here.
PromptEnd recordPrompt() {
    for (;;) {
        // DSR is read after the key has come, so a command pressed once the device has gone is not
        // sent.
        const std::string key = screen::Console::nextKey();
        if ((port::readModemStatus() & ports::kModemDsr) == 0)
            return PromptEnd::Disconnected;
        if (const auto command = commandFor(key)) {
            port::writeData(command->byte);
            return command->answer == Answer::End ? PromptEnd::Ended : PromptEnd::Answered;
        }
        screen::Console::beep();
    }
}

// The byte cycle and the record prompts, to the ending.
void transfer(const UploadSettings& settings, platform::File& output) {
    for (;;) {
        port::writeModemControl(port::kDtrAndRts);
        const auto waited = port::waitForByteKeepingKeys();
        port::writeModemControl(port::kDtrOnly);
        if (waited == port::WaitResult::Esc) {
            // Taken as the E/Esc answer of a record prompt.
            port::writeData(kCan);
            devlink::endInterrupted(&output);
            return;
        }
        if (waited == port::WaitResult::Disconnected) {
            devlink::endDisconnected(&output);
            return;
        }
        const std::uint8_t byte = port::readData();
        keepByte(byte, settings, output);
        // EOT is tested before the terminator, so it ends the upload without a prompt.
        if (byte == kEot) {
            endOfTransmission(BlankLine::None, output);
            return;
        }
        if (byte != settings.terminator)
            continue;
        switch (recordPrompt()) {
        case PromptEnd::Answered:
            // This leaves the switch alone; the loop then asks for the next byte.
            break;
        case PromptEnd::Ended:
            devlink::endInterrupted(&output);
            return;
        case PromptEnd::Disconnected:
            devlink::endDisconnected(&output);
            return;
        }
    }
}

} // namespace

void uploadInteractive() {
    platform::diagnostics::actionStarted("interactive upload");
    devlink::establishCommunication();
    const UploadSettings settings = currentUploadSettings();
    platform::File output = openOutputFile(settings);
    drawHints();
    openUploadScreen();
    startTransfer();
    try {
        transfer(settings, output);
    } catch (const platform::TerminationRequested&) {
        // The exception may come from the prompt or the wait. The bytes are saved while output is
        // still open, then it travels on.
        keepLastBytes(settings, output);
        throw;
    }
}

} // namespace upload
