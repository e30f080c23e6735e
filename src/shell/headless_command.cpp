// The screenless upload and memory clear: the menu's own device protocol with no screen and
// nobody to answer, its endings turned into an exit status, progress and a summary on standard
// error.
#include "shell/headless_command.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "link/channel_settings.h"
#include "link/clear_memory.h"
#include "link/detection_timer.h"
#include "link/establish_communication.h"
#include "params/comm_parameters.h"
#include "params/settings_file.h"
#include "platform/diagnostics.h"
#include "platform/ending.h"
#include "platform/error_codes.h"
#include "platform/platform_error.h"
#include "platform/system_key_source.h"
#include "platform/termination.h"
#include "shell/program.h"
#include "shell/progress_report.h"
#include "upload/upload_automatic.h"
#include "upload/upload_session.h"

namespace shell {

namespace {

namespace status {
constexpr int kComplete = 0;
constexpr int kError = platform::kErrorExitStatus;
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
struct BrokenSettings : platform::Ending {
    using Ending::Ending;
};

void say(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int exitStatusOf(const platform::PlatformError& e) {
    const auto* entry = platform::findErrorCode(e.code());
    return entry ? entry->exitStatus : platform::kErrorExitStatus;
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
void takeSettings(Program& program, const CommandLine& line) {
    auto& settings = program.parameters.commParameters;
    settings = params::CommParameters{};
    if (!params::loadExistingSettings(settings, params::kSettingsFileName))
        params::setDefaultParameters(settings);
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
    params::buildParameterTables(program.parameters);
    for (const CheckedSetting& s : kCheckedSettings) {
        const auto& choice =
            program.parameters.currentChoices.entries[static_cast<std::size_t>(s.parameter)];
        if (choice.index == 0)
            throw BrokenSettings(platform::describe(
                platform::PlatformError(platform::code::kBadFileName,
                                        "the " + std::string(s.name) + " \"" + choice.value +
                                            "\" is none of its choices")
                    .at(std::string(params::kSettingsFileName))));
    }
    params::composeLineSpec(settings);
    program.link.port.selectRegisters(settings.lineSpec);
}

// Whether path is a regular file with bytes in it: the menu asks before replacing one.
bool holdsData(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The line's limit in bytes a second: the baud rate over the bits of one character. 0 for
// settings the channel refuses, which the upload reports when it opens the channel.
double lineBytesPerSecond(const std::string& lineSpec) {
    try {
        const ports::LineSettings l = devlink::parseChannelText(lineSpec + ",RS").line;
        return static_cast<double>(l.baud) / ports::bitsPerCharacter(l);
    } catch (const platform::PlatformError&) {
        return 0;
    }
}

// The port the command's settings chose, as the user names it.
std::string portName(const Program& program) {
    return "COM" + std::to_string(static_cast<int>(program.link.port.chosenPort()));
}

// How a device that gave no DSR is named: "COM1: no collector answered (no DSR within 4 s)".
std::string noAnswer(const Program& program, std::string_view how) {
    return portName(program) + ": no collector answered (" + std::string(how) + ")";
}

struct Outcome {
    int status = status::kError;
    std::string ending;
};

Outcome outcomeOfEnding(const Program& program, devlink::DeviceEnding ending) {
    using devlink::DeviceEnding;
    switch (ending) {
    case DeviceEnding::Complete:
        return {status::kComplete, "complete"};
    case DeviceEnding::Disconnected:
        return {status::kDisconnected, "disconnected (DSR lost)"};
    case DeviceEnding::Silent:
        return {status::kSilent, "ended: " + portName(program) + ": the collector fell silent"};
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
    DeviceWait(Program& program, const CommandLine& line, std::int64_t startedUs)
        : program_(program),
          untilUs_(line.waitDeviceSeconds
                       ? startedUs + static_cast<std::int64_t>(*line.waitDeviceSeconds * 1e6)
                       : -1),
          startedUs_(startedUs), quiet_(line.quiet) {}

    // After a failed detection: false once the wait has passed (or none was asked for).
    // Otherwise says that it waits, releases the device when it was not found, pauses so that an
    // absent one is not asked for it without end, and arms the next detection to end by the
    // wait's end.
    bool tryAgain(const std::string& reason, bool deviceHeld) {
        platform::KeySource& keys = program_.link.keys();
        std::int64_t now = keys.monotonicUs();
        if (untilUs_ < 0 || now >= untilUs_)
            return false;
        waited_ = true;
        // A cradle may stand empty for hours: a new reason is said at once, the same one again
        // only after a pause twice as long as the one before.
        if (reason != lastReason_ || now - lastSaidUs_ >= sayAgainAfterUs_) {
            if (lastSaidUs_ >= 0 && reason == lastReason_)
                sayAgainAfterUs_ *= 2;
            const std::string waiting = reason + "; waiting up to " +
                                        clockText(static_cast<double>(untilUs_ - now) / 1e6) +
                                        " more";
            platform::diagnostics::line("waiting for the device: " + waiting);
            if (!quiet_)
                say("vokitra: " + waiting + "\n");
            lastReason_ = reason;
            lastSaidUs_ = now;
        }
        if (!deviceHeld) {
            program_.link.port.closeAll();
            const std::int64_t pauseEndsUs = std::min(now + kAbsentPauseUs, untilUs_);
            while ((now = keys.monotonicUs()) < pauseEndsUs) {
                platform::throwIfTerminationRequested();
                keys.idle({-1, pauseEndsUs});
            }
        }
        program_.link.detection.latestUs = untilUs_;
        return true;
    }

    // How a detection that failed for good is named in the summary.
    std::string notDetected() const {
        if (!waited_)
            return noAnswer(program_, "no DSR within 4 s");
        return noAnswer(
            program_,
            "no DSR; waited " +
                clockText(static_cast<double>(program_.link.keys().monotonicUs() - startedUs_) /
                          1e6));
    }

private:
    // An absent or refused device is asked for again after this pause; one that is there but
    // gave no DSR is asked again at once, its four seconds having passed.
    static constexpr std::int64_t kAbsentPauseUs = 500'000;
    // The first pause before the same reason is said again.
    static constexpr std::int64_t kFirstSayAgainUs = 10'000'000;

    Program& program_;
    std::int64_t untilUs_;
    std::int64_t startedUs_;
    bool quiet_;
    bool waited_ = false;
    std::string lastReason_;
    std::int64_t lastSaidUs_ = -1;
    std::int64_t sayAgainAfterUs_ = kFirstSayAgainUs;
};

// The failures of a detection that may go once the device is there: absent, held or refused,
// or lost while it was asked for.
bool mayPassWhileWaiting(const devlink::DetectionTimer& timer, const platform::PlatformError& e) {
    // The timer is armed from the start of the detection until DSR answered.
    if (!timer.armed)
        return false;
    const int code = e.code();
    return code == platform::code::kDeviceUnavailable ||
           code == platform::code::kPermissionDenied || code == platform::code::kDeviceIoError;
}

// Runs one of the menu's device actions and says how it ended, trying its detection again while
// the wait allows. A termination signal goes on.
template <typename Action>
Outcome runDeviceAction(Program& program, Action action, DeviceWait& wait) {
    devlink::DeviceLink& link = program.link;
    link.detection.latestUs = -1;
    for (;;) {
        try {
            action();
            return outcomeOfEnding(program, link.ending);
        } catch (const devlink::DetectionTimeout&) {
            // The device stays open with DTR up, as a device that is slow to answer wants it.
            if (wait.tryAgain(noAnswer(program, "no DSR within 4 s"), true))
                continue;
            platform::diagnostics::actionEnded("device not detected");
            link.port.closeAll();
            return {status::kNotDetected, "ended: " + wait.notDetected()};
        } catch (const platform::PlatformError& e) {
            if (mayPassWhileWaiting(link.detection, e) &&
                wait.tryAgain(platform::describe(e.place().empty() ? e.at(portName(program)) : e),
                              false))
                continue;
            platform::diagnostics::error(e.code(), e.detail());
            link.port.closeAll();
            return {exitStatusOf(e), "failed: " + platform::describe(e)};
        }
    }
}

// What the screenless command is told of a device action: each byte kept, for the progress.
// It shows nothing and asks nothing.
class ProgressObserver final : public devlink::DeviceObserver {
public:
    explicit ProgressObserver(std::function<void()> onByteKept)
        : onByteKept_(std::move(onByteKept)) {}

    void byteKept() override {
        if (onByteKept_)
            onByteKept_();
    }

    devlink::RecordAnswer answerRecord() override {
        // Only the full screen runs the interactive upload: here nobody could answer.
        throw std::logic_error("a screenless command has nobody to answer a record");
    }

private:
    std::function<void()> onByteKept_;
};

class UploadCommand {
public:
    UploadCommand(Program& program, const CommandLine& line, std::int64_t startedUs,
                  DeviceWait& wait)
        : program_(program), line_(line), startedUs_(startedUs), wait_(wait),
          report_(line.quiet                     ? ProgressStyle::Silent
                  : ::isatty(STDERR_FILENO) != 0 ? ProgressStyle::Redrawn
                                                 : ProgressStyle::Plain,
                  say) {}

    void tick() { report_.update(figures(), program_.link.keys().monotonicUs()); }

    Outcome run() {
        auto& settings = program_.parameters.commParameters;
        settings.displayData = "NO";
        settings.saveDataToFile = line_.output ? "YES" : "NO";
        lineLimit_ = lineBytesPerSecond(settings.lineSpec);
        paced_ = program_.link.port.pacedByLine(program_.link.port.chosenPort());
        ProgressObserver observer([this] { tick(); });
        const std::string path = line_.output.value_or("");
        const bool toFile = !path.empty() && path != upload::kStandardOutputName;
        struct stat before {};
        const bool existed = toFile && ::stat(path.c_str(), &before) == 0;
        const upload::UploadJob job{
            .link = program_.link,
            .settings = settings,
            .tally = program_.uploadTally,
            .observer = observer,
            .outputPath = path,
        };
        Outcome outcome = runDeviceAction(
            program_, [&job] { upload::uploadAutomatic(job); }, wait_);
        const auto& t = program_.uploadTally;
        // EOT alone: a file for it would be one byte a run, a clear one of nothing.
        noRecords_ = outcome.status == status::kComplete && t.records == 0 && t.bytes == 1;
        if (noRecords_ && toFile && t.outputOpened)
            keepNoFile(path, existed, before);
        finish(outcome);
        return outcome;
    }

    // The collector had nothing to send: a complete upload, after which nothing is cleared.
    bool noRecords() const { return noRecords_; }

    // The summary after whatever ended the upload.
    void finish(const Outcome& outcome) {
        report_.finish(figures());
        if (line_.quiet && outcome.status == status::kComplete)
            return;
        const auto& t = program_.uploadTally;
        const bool toStandardOutput =
            line_.output && *line_.output == upload::kStandardOutputName && t.outputOpened;
        std::string where = "no file";
        if (toStandardOutput)
            where = "standard output";
        else if (line_.output && t.outputOpened && !noRecords_)
            where = "file " + *line_.output;
        const std::string took = clockText(figures().elapsedSeconds);
        if (noRecords_) {
            say("vokitra: upload " + outcome.ending + "; no records, " + where +
                (line_.clearAfter ? ", nothing to clear, " : ", ") + took + "\n");
            return;
        }
        say("vokitra: upload " + outcome.ending + "; " + counted(t.records, "record") + ", " +
            counted(t.bytes, "byte") + ", " + where + ", " + took + "\n");
    }

private:
    // The file made for the EOT goes; one that was there before, empty (a file with data is
    // refused before the upload), is left empty again.
    static void keepNoFile(const std::string& path, bool existed, const struct stat& before) {
        if (!existed) {
            ::unlink(path.c_str());
            platform::diagnostics::line("upload: no records; " + path + " removed");
        } else if (S_ISREG(before.st_mode)) {
            [[maybe_unused]] const int emptied = ::truncate(path.c_str(), 0);
            platform::diagnostics::line("upload: no records; " + path + " left empty");
        }
    }

    ProgressFigures figures() const {
        const std::int64_t now = program_.link.keys().monotonicUs();
        const auto& t = program_.uploadTally;
        return ProgressFigures{
            .started = t.startedUs >= 0,
            .records = t.records,
            .bytes = t.bytes,
            .transferSeconds = t.startedUs < 0 ? 0 : static_cast<double>(now - t.startedUs) / 1e6,
            .elapsedSeconds = static_cast<double>(now - startedUs_) / 1e6,
            .lineBytesPerSecond = paced_ ? lineLimit_ : 0,
        };
    }

    Program& program_;
    const CommandLine& line_;
    std::int64_t startedUs_;
    DeviceWait& wait_;
    double lineLimit_ = 0;
    bool paced_ = true;
    bool noRecords_ = false;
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
// that the memory is gone. Nobody is asked: --yes was the answer.
Outcome runClear(Program& program, const CommandLine& line, std::int64_t startedUs,
                 DeviceWait& wait) {
    devlink::DeviceLink& link = program.link;
    const std::string& lineSpec = program.parameters.commParameters.lineSpec;
    ProgressObserver observer({});
    Outcome outcome = runDeviceAction(
        program,
        [&] {
            devlink::establishCommunication(link, lineSpec, observer);
            devlink::runClearExchange(link, lineSpec, observer);
        },
        wait);
    const std::string took =
        clockText(static_cast<double>(link.keys().monotonicUs() - startedUs) / 1e6);
    if (outcome.status == status::kComplete) {
        if (!line.quiet)
            say("vokitra: clear sent; the collector answered " + shownReply(link.clearReply) +
                "; " + took + "\n");
    } else {
        say("vokitra: clear " + outcome.ending + "; " + took + "\n");
    }
    return outcome;
}

int runCommand(Program& program, platform::SystemKeySource& keys, const CommandLine& line) {
    // A reader of standard output that goes away is an error of the write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<UploadCommand> upload;
    // The progress is brought up to date while the device is quiet too.
    keys.onTick([&upload] {
        if (upload)
            upload->tick();
    });
    struct TickReset {
        platform::SystemKeySource& keys;
        ~TickReset() { keys.onTick({}); }
    } tickReset{keys};
    // The upload's byte waits and the memory clear's reply wait give up on silence.
    program.link.silenceLimitUs = static_cast<std::int64_t>(line.stallTimeoutSeconds * 1e6);
    devlink::disarmDetectionTimer(program.link.detection);
    program.link.port.closeAll();
    const std::int64_t startedUs = keys.monotonicUs();
    DeviceWait wait(program, line, startedUs);

    try {
        try {
            takeSettings(program, line);
        } catch (const BrokenSettings& broken) {
            say("vokitra: " + std::string(broken.what()) + "\n");
            return status::kError;
        } catch (const platform::PlatformError& e) {
            platform::diagnostics::error(e.code(), e.detail());
            say("vokitra: " + platform::describe(e) + "\n");
            return exitStatusOf(e);
        }
        if (line.command == Command::Clear)
            return runClear(program, line, startedUs, wait).status;

        if (line.output && *line.output != upload::kStandardOutputName && holdsData(*line.output)) {
            say("vokitra: " + *line.output +
                ": the file exists and is not empty, and nobody is here to confirm replacing it; "
                "remove it or name another\n");
            return status::kError;
        }
        upload.emplace(program, line, startedUs, wait);
        const Outcome outcome = upload->run();
        const bool noRecords = upload->noRecords();
        upload.reset();
        // The memory is erased only after a complete upload of records whose file is synced.
        if (outcome.status != status::kComplete || !line.clearAfter || noRecords)
            return outcome.status;
        return runClear(program, line, startedUs, wait).status;
    } catch (const platform::TerminationRequested& request) {
        platform::diagnostics::actionEnded(signalText(request.signal));
        program.link.port.closeAll();
        if (upload)
            upload->finish({status::kSignalBase + request.signal, signalText(request.signal)});
        else
            say("vokitra: " + signalText(request.signal) + "\n");
        return status::kSignalBase + request.signal;
    }
}

} // namespace

int runHeadlessCommand(Program& program, platform::SystemKeySource& keys, const CommandLine& line) {
    const std::string_view name = line.command == Command::Clear ? "clear" : "upload";
    const int exitStatus = runCommand(program, keys, line);
    platform::diagnostics::line(std::string(name) + " command: exit status " +
                                std::to_string(exitStatus));
    return exitStatus;
}

} // namespace shell
