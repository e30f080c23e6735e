// The screenless upload and memory clear: the menu's own actions on a headless terminal, their
// endings turned into an exit status, progress and a summary on standard error.
#include "shell/headless_command.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "link/channel_settings.h"
#include "link/clear_memory.h"
#include "link/detection_timer.h"
#include "link/device_endings.h"
#include "link/serial_port.h"
#include "params/comm_parameters.h"
#include "params/settings_file.h"
#include "platform/diagnostics.h"
#include "platform/error_codes.h"
#include "platform/platform_error.h"
#include "platform/termination.h"
#include "screen/colour_scheme.h"
#include "screen/console.h"
#include "shell/progress_report.h"
#include "terminal/terminal_factory.h"
#include "upload/file_name_dialog.h"
#include "upload/upload_automatic.h"
#include "upload/upload_session.h"

namespace shell {

namespace {

namespace status {
constexpr int kComplete = 0;
constexpr int kError = platform::kErrorExitStatus;
constexpr int kUsage = 2;
constexpr int kNotDetected = 3;
constexpr int kDisconnected = 4;
constexpr int kSilent = 5;
constexpr int kSignalBase = 128;
} // namespace status

// The settings a transfer depends on, with the words that name them in a message.
struct CheckedSetting {
    int parameter;
    std::string_view name;
};

constexpr std::array kCheckedSettings{
    CheckedSetting{params::kPort, "port"},
    CheckedSetting{params::kBaudRate, "baud rate"},
    CheckedSetting{params::kDataBits, "data bits"},
    CheckedSetting{params::kParity, "parity"},
    CheckedSetting{params::kStopBits, "stop bits"},
    CheckedSetting{params::kRecordTerminator, "record terminator"},
};

// A settings file whose values the program cannot use as they stand.
struct BrokenSettings {
    std::string message;
};

void say(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string errorText(int code, std::string_view detail) {
    std::string text = "DOS error " + std::to_string(code);
    if (const auto* entry = platform::findErrorCode(code))
        text += " (" + std::string(entry->reason) + ")";
    if (!detail.empty())
        text += ": " + std::string(detail);
    return text;
}

int exitStatusOf(const platform::PlatformError& e) {
    const auto* entry = platform::findErrorCode(e.code());
    return entry ? entry->exitStatus : platform::kErrorExitStatus;
}

std::string errorText(const platform::PlatformError& e) {
    // The detail follows the first ": " of the error's own text.
    const std::string_view what = e.what();
    const auto colon = what.find(": ");
    return errorText(e.code(), colon == std::string_view::npos ? "" : what.substr(colon + 2));
}

constexpr std::array<std::pair<int, std::string_view>, 4> kSignalNames{{
    {SIGTERM, "SIGTERM"},
    {SIGINT, "SIGINT"},
    {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},
}};

std::string signalText(int signal) {
    for (const auto& [number, name] : kSignalNames)
        if (number == signal)
            return "ended by " + std::string(name);
    return "ended by signal " + std::to_string(signal);
}

std::string counted(std::int64_t n, std::string_view what) {
    return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

std::string clockText(double seconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f s", seconds);
    return text.data();
}

// The settings of VOKITRA.DAT, or the defaults when it is absent or empty; the file is not
// created. --port, --line and --terminator replace what they name, before the settings used are
// checked: a value the command line replaces is not used.
void takeSettings(const CommandLine& line) {
    auto& settings = params::commParameters;
    settings = params::CommParameters{};
    if (!params::loadExistingSettings(params::kSettingsFileName))
        params::setDefaultParameters();
    if (line.port)
        settings.port = "COM" + std::to_string(*line.port);
    if (const auto& named = line.lineChoice) {
        settings.baudRate = named->baudRate;
        settings.parity = named->parity;
        settings.dataBits = named->dataBits;
        settings.stopBits = named->stopBits;
    }
    if (line.terminator)
        settings.recordTerminator = *line.terminator;
    params::buildParameterTables();
    for (const CheckedSetting& s : kCheckedSettings) {
        const auto& choice = params::currentChoices.entries[static_cast<std::size_t>(s.parameter)];
        if (choice.index == 0)
            throw BrokenSettings{std::string(params::kSettingsFileName) + ": " +
                                 errorText(platform::code::kBadFileName,
                                           "the " + std::string(s.name) + " \"" + choice.value +
                                               "\" is none of its choices")};
    }
    params::composeLineSpec();
    devlink::SerialPort::selectRegisters(params::commParameters.lineSpec);
}

// Whether path is a regular file with bytes in it: the menu asks before replacing one.
bool holdsData(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The line's limit in bytes a second: the baud rate over the bits of one character. 0 for
// settings the channel refuses, which the upload reports when it opens the channel.
double lineBytesPerSecond() {
    try {
        const ports::LineSettings l =
            devlink::parseChannelText(params::commParameters.lineSpec + ",RS").line;
        return static_cast<double>(l.baud) / ports::bitsPerCharacter(l);
    } catch (const platform::PlatformError&) {
        return 0;
    }
}

struct Outcome {
    int status = status::kError;
    std::string ending;
};

Outcome outcomeOfEnding() {
    using devlink::DeviceEnding;
    switch (devlink::deviceEnding) {
    case DeviceEnding::Complete:
        return {status::kComplete, "complete"};
    case DeviceEnding::Disconnected:
        return {status::kDisconnected, "disconnected (DSR lost)"};
    case DeviceEnding::Silent:
        return {status::kSilent, "device fell silent"};
    case DeviceEnding::Interrupted:
        return {status::kError, "interrupted"};
    case DeviceEnding::Declined:
        return {status::kError, "declined"};
    case DeviceEnding::Running:
        break;
    }
    return {status::kError, "ended unfinished"};
}

// Trying the detection again until the device answers or the command's wait has passed.
class DeviceWait {
public:
    DeviceWait(const CommandLine& line, std::int64_t startedUs)
        : untilUs_(line.waitDeviceSeconds
                       ? startedUs + static_cast<std::int64_t>(*line.waitDeviceSeconds * 1e6)
                       : -1),
          startedUs_(startedUs), quiet_(line.quiet) {}

    // After a failed detection: false once the wait has passed (or none was asked for).
    // Otherwise says that it waits, releases the device when it was not found, pauses so that an
    // absent one is not asked for it without end, and arms the next detection to end by the
    // wait's end.
    bool tryAgain(std::string_view reason, bool deviceHeld) {
        std::int64_t now = screen::Console::monotonicUs();
        if (untilUs_ < 0 || now >= untilUs_)
            return false;
        waited_ = true;
        const std::string port = params::commParameters.port;
        platform::diagnostics::line("waiting for the device on " + port + ": " +
                                    std::string(reason));
        if (reason != lastReason_ || now - lastSaidUs_ >= kSayAgainUs) {
            if (!quiet_)
                say("vokitra: " + port + ": " + std::string(reason) + "; waiting up to " +
                    clockText(static_cast<double>(untilUs_ - now) / 1e6) + " more\n");
            lastReason_ = std::string(reason);
            lastSaidUs_ = now;
        }
        if (!deviceHeld) {
            devlink::SerialPort::closeAll();
            const std::int64_t pauseEndsUs = std::min(now + kAbsentPauseUs, untilUs_);
            while ((now = screen::Console::monotonicUs()) < pauseEndsUs) {
                platform::throwIfTerminationRequested();
                screen::Console::idle({-1, pauseEndsUs});
            }
        }
        devlink::detectionLatestUs = untilUs_;
        return true;
    }

    // How a detection that failed for good is named in the summary.
    std::string notDetected() const {
        if (!waited_)
            return "device not detected (no DSR within 4 s)";
        return "device not detected (no DSR; waited " +
               clockText(static_cast<double>(screen::Console::monotonicUs() - startedUs_) / 1e6) +
               ")";
    }

private:
    // An absent or refused device is asked for again after this pause; one that is there but
    // gave no DSR is asked again at once, its four seconds having passed. While the reason stays
    // the same, the waiting line is said again after kSayAgainUs.
    static constexpr std::int64_t kAbsentPauseUs = 500'000;
    static constexpr std::int64_t kSayAgainUs = 3'500'000;

    std::int64_t untilUs_;
    std::int64_t startedUs_;
    bool quiet_;
    bool waited_ = false;
    std::string lastReason_;
    std::int64_t lastSaidUs_ = -1;
};

// The failures of a detection that may go once the device is there: absent, held or refused,
// or lost while it was asked for.
bool mayPassWhileWaiting(const platform::PlatformError& e) {
    // The timer is armed from the start of the detection until DSR answered.
    if (!devlink::detectionTimer.armed)
        return false;
    const int code = e.code();
    return code == platform::code::kDeviceUnavailable ||
           code == platform::code::kPermissionDenied || code == platform::code::kDeviceIoError;
}

// Runs one of the menu's device actions and says how it ended, trying its detection again while
// the wait allows. A termination signal goes on.
template <typename Action> Outcome runDeviceAction(Action action, DeviceWait& wait) {
    devlink::detectionLatestUs = -1;
    for (;;) {
        try {
            // As after the menu's backdrop: the window is the whole screen when an action starts.
            screen::Console::resetTextWindow();
            action();
            return outcomeOfEnding();
        } catch (const devlink::DetectionTimeout&) {
            // The device stays open with DTR up, as a device that is slow to answer wants it.
            if (wait.tryAgain("device not detected (no DSR within 4 s)", true))
                continue;
            platform::diagnostics::actionEnded("device not detected");
            devlink::SerialPort::closeAll();
            return {status::kNotDetected, wait.notDetected()};
        } catch (const platform::PlatformError& e) {
            if (mayPassWhileWaiting(e) && wait.tryAgain(errorText(e), false))
                continue;
            devlink::SerialPort::closeAll();
            return {exitStatusOf(e), "failed: " + errorText(e)};
        } catch (const terminal::DeviceSilent&) {
            platform::diagnostics::actionEnded("device fell silent");
            devlink::SerialPort::closeAll();
            return {status::kSilent, "device fell silent"};
        }
    }
}

class UploadCommand {
public:
    UploadCommand(const CommandLine& line, std::int64_t startedUs, DeviceWait& wait)
        : line_(line), startedUs_(startedUs), wait_(wait),
          report_(line.quiet                     ? ProgressStyle::Silent
                  : ::isatty(STDERR_FILENO) != 0 ? ProgressStyle::Redrawn
                                                 : ProgressStyle::Plain,
                  say) {}

    void tick() { report_.update(figures(), screen::Console::monotonicUs()); }

    Outcome run() {
        params::commParameters.displayData = "NO";
        params::commParameters.saveDataToFile = line_.output ? "YES" : "NO";
        upload::uploadWatch.outputPath = line_.output.value_or("");
        lineLimit_ = lineBytesPerSecond();
        upload::uploadWatch.onByteKept = [this] { tick(); };
        Outcome outcome = runDeviceAction(upload::uploadAutomatic, wait_);
        upload::uploadWatch = upload::UploadWatch{};
        finish(outcome);
        return outcome;
    }

    // The summary after whatever ended the upload.
    void finish(const Outcome& outcome) {
        report_.finish(figures());
        if (line_.quiet && outcome.status == status::kComplete)
            return;
        const auto& t = upload::uploadTally;
        std::string where = "no file";
        if (line_.output && t.outputOpened)
            where = *line_.output == upload::kStandardOutputName ? "standard output"
                                                                 : "file " + *line_.output;
        say("vokitra: upload " + outcome.ending + "; " + counted(t.records, "record") + ", " +
            counted(t.bytes, "byte") + ", " + where + ", " + clockText(figures().elapsedSeconds) +
            "\n");
    }

private:
    ProgressFigures figures() const {
        const std::int64_t now = screen::Console::monotonicUs();
        const auto& t = upload::uploadTally;
        return ProgressFigures{
            .records = t.records,
            .bytes = t.bytes,
            .transferSeconds = t.startedUs < 0 ? 0 : static_cast<double>(now - t.startedUs) / 1e6,
            .elapsedSeconds = static_cast<double>(now - startedUs_) / 1e6,
            .lineBytesPerSecond = lineLimit_,
        };
    }

    const CommandLine& line_;
    std::int64_t startedUs_;
    DeviceWait& wait_;
    double lineLimit_ = 0;
    ProgressReport report_;
};

// The device's reply in quotes, every byte that is not printable ASCII (and the quote and the
// backslash) as \xNN: what a device sends never reaches a terminal as a control sequence.
std::string shownReply(std::string_view reply) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string shown = "\"";
    for (const char c : reply) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\')
            shown += c;
        else
            shown += std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
    }
    return shown + "\"";
}

// The reply is not examined, so a complete clear says what was sent and what came back, not
// that the memory is gone.
Outcome runClear(const CommandLine& line, std::int64_t startedUs, DeviceWait& wait) {
    Outcome outcome = runDeviceAction(devlink::clearDeviceMemory, wait);
    const std::string took =
        clockText(static_cast<double>(screen::Console::monotonicUs() - startedUs) / 1e6);
    if (outcome.status == status::kComplete) {
        if (!line.quiet)
            say("vokitra: clear sent; the collector answered " + shownReply(devlink::clearReply) +
                "; " + took + "\n");
    } else {
        say("vokitra: clear " + outcome.ending + "; " + took + "\n");
    }
    return outcome;
}

int runCommand(const CommandLine& line) {
    // A reader of standard output that goes away is an error of the write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    platform::installTerminationHandlers();

    // Every prompt of the menu's actions gets its answer: any key after each ending, and Y at the
    // memory clear's warning.
    terminal::HeadlessAnswers answers;
    if (line.command == Command::Upload)
        answers.keys.emplace_back("\r");
    if (line.command == Command::Clear || line.clearAfter) {
        answers.keys.emplace_back("Y");
        answers.keys.emplace_back("\r");
    }
    // The upload's byte waits and the memory clear's reply wait give up on silence themselves;
    // the terminal's limit catches any other wait on the device.
    devlink::silenceLimitUs = static_cast<std::int64_t>(line.stallTimeoutSeconds * 1e6);
    answers.silenceLimitUs = devlink::silenceLimitUs;
    std::optional<UploadCommand> upload;
    answers.onTick = [&upload] {
        if (upload)
            upload->tick();
    };
    const auto terminal = terminal::openTerminal(terminal::TerminalKind::Headless, answers);
    screen::Console::attach(*terminal);
    screen::colourScheme = screen::kNormalScheme;
    devlink::disarmDetectionTimer();
    devlink::SerialPort::closeAll();
    const std::int64_t startedUs = screen::Console::monotonicUs();
    DeviceWait wait(line, startedUs);

    try {
        try {
            takeSettings(line);
        } catch (const BrokenSettings& broken) {
            say("vokitra: " + broken.message + "\n");
            return status::kError;
        } catch (const platform::PlatformError& e) {
            say("vokitra: " + errorText(e) + "\n");
            return exitStatusOf(e);
        }
        if (line.command == Command::Clear)
            return runClear(line, startedUs, wait).status;

        if (line.output && *line.output != upload::kStandardOutputName && holdsData(*line.output)) {
            say("vokitra: " + *line.output +
                ": the file exists and is not empty, and nobody is here to confirm replacing it; "
                "remove it or name another\n");
            return status::kError;
        }
        upload.emplace(line, startedUs, wait);
        const Outcome outcome = upload->run();
        upload.reset();
        // The memory is erased only after a complete upload whose file is synced.
        if (outcome.status != status::kComplete || !line.clearAfter)
            return outcome.status;
        return runClear(line, startedUs, wait).status;
    } catch (const platform::TerminationRequested& request) {
        platform::diagnostics::actionEnded(signalText(request.signal));
        devlink::SerialPort::closeAll();
        if (upload)
            upload->finish({status::kSignalBase + request.signal, signalText(request.signal)});
        else
            say("vokitra: " + signalText(request.signal) + "\n");
        return status::kSignalBase + request.signal;
    }
}

} // namespace

int runHeadlessCommand(const CommandLine& line) {
    const std::string_view name = line.command == Command::Clear ? "clear" : "upload";
    if (line.command == Command::Upload && line.clearAfter && !line.output) {
        say("vokitra: --clear-after erases the collector's memory, so the records must be kept: "
            "name a file with -o FILE (or -o - for standard output)\n");
        return status::kUsage;
    }
    const int exitStatus = runCommand(line);
    platform::diagnostics::line(std::string(name) + " command: exit status " +
                                std::to_string(exitStatus));
    return exitStatus;
}

} // namespace shell
