// The Terminal on a real terminal: the session, the key input, the sleeps and the renderer
// glued together, with a frame at each wait and keys dropped while the screen does not fit.
#include "terminal/tty_terminal.h"

#include "platform/event_wait.h"
#include "platform/termination.h"
#include "terminal/key_input.h"
#include "terminal/screen_renderer.h"
#include "terminal/terminal_session.h"
#include "terminal/terminfo.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <ctime>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace terminal {
namespace {

// A frame whose writing would take longer than the wait is to last is held for a later wait,
// so that it takes in what that wake brings; but never for longer than this.
constexpr std::int64_t kLongestHoldUs = 20'000;
// Between sleeps, whose wake tells whether input came, the terminal is read only this often.
constexpr std::int64_t kInputCheckIntervalUs = 10'000;
constexpr int kSilence = 32767;
constexpr double kTicksPerSecond = 18.2;

class TtyTerminal final : public Terminal {
public:
    TtyTerminal();
    ~TtyTerminal() override;
    TtyTerminal(const TtyTerminal&) = delete;
    TtyTerminal& operator=(const TtyTerminal&) = delete;

    std::string pollKey() override;
    void wait(const ScreenImage& image, const platform::WaitRequest& request) override;
    void bell() override;
    void tone(int frequencyHz, int ticks) override;
    std::int64_t monotonicUs() override { return platform::monotonicNowUs(); }
    double secondsSinceMidnight() override;
    void forgetDevice() override { events_->forgetRequest(); }
    void finish(const ScreenImage& image) override;

private:
    std::string readKey();
    bool keyWaiting();
    bool readInput();
    void handleSessionEvents();
    void applySize();
    void drawFrame(const ScreenImage& image);
    // Returns true when the request's descriptor became readable.
    bool sleepUntil(std::int64_t deadlineUs, int fd);

    TerminalSession session_;
    ScreenRenderer renderer_;
    KeyInput input_{STDIN_FILENO};
    std::optional<platform::EventWait> events_;
    std::string bellSequence_;

    std::string frame_;
    std::uint64_t drawnVersion_ = 0;
    bool haveDrawn_ = false;
    // The terminal's size or state changed: the next frame repaints even an unchanged image.
    bool repaintDue_ = false;
    std::int64_t lastFrameUs_ = INT64_MIN / 2;
    // How long the last frame took to draw and write.
    std::int64_t lastDrawCostUs_ = 0;

    // A key read while checking for typeahead before a sleep, delivered by the next pollKey.
    std::string pendingKey_;
    // Whether the terminal may hold bytes not read yet.
    bool inputMayWait_ = true;
    // A tone left the Linux console's bell at its own pitch and length.
    bool bellRetuned_ = false;
    std::int64_t lastInputCheckUs_ = 0;
};

TtyTerminal::TtyTerminal()
    : renderer_(readTerminalCapabilities(session_.description()), readDrawingMode()) {
    bellSequence_ = session_.description().text("bel");
    if (bellSequence_.empty()) {
        bellSequence_ = "\a";
    }
    applySize();
    session_.take();
    events_.emplace(STDIN_FILENO, platform::terminationWakeFd(), session_.sleepMask());
}

TtyTerminal::~TtyTerminal() {
    session_.giveBack();
}

void TtyTerminal::applySize() {
    const TerminalSize size = session_.size();
    renderer_.setTerminalSize(size.rows, size.columns);
    // The reset covers the scroll region of the whole terminal, which the size decides.
    std::string reset = renderer_.resetSequence();
    if (!session_.alternateScreen()) {
        reset += renderer_.belowScreenSequence();
    }
    session_.setResetSequence(reset);
}

void TtyTerminal::handleSessionEvents() {
    const SessionEvents happened = session_.takeEvents();
    if (happened.suspend) {
        session_.suspend();
        input_.append(session_.takeTypedInput());
        renderer_.invalidate();
    } else if (happened.continued) {
        session_.retake();
        renderer_.invalidate();
    }
    if (happened.resized || happened.suspend || happened.continued) {
        applySize();
        // Whatever the program shows now is drawn at the next wait, even if it has not changed.
        repaintDue_ = true;
        inputMayWait_ = true;
    }
}

bool TtyTerminal::readInput() {
    const std::int64_t now = platform::monotonicNowUs();
    if (!inputMayWait_ && now - lastInputCheckUs_ < kInputCheckIntervalUs) {
        return false;
    }
    lastInputCheckUs_ = now;
    inputMayWait_ = false;
    switch (input_.readAvailable()) {
    case KeyInput::ReadResult::Bytes:
        return true;
    case KeyInput::ReadResult::Gone:
        // The terminal is gone: nothing can be shown or typed any more, so the program closes
        // down as it would on the hang-up signal.
        platform::requestTermination(SIGHUP);
        platform::throwIfTerminationRequested();
        return false;
    case KeyInput::ReadResult::Nothing:
        break;
    }
    return false;
}

std::string TtyTerminal::readKey() {
    for (;;) {
        while (std::optional<std::string> key =
                   input_.hasBytes() ? input_.nextKey(platform::monotonicNowUs()) : std::nullopt) {
            if (!renderer_.showsNotice()) {
                return std::move(*key);
            }
            // The user cannot see what a key would do while the notice stands instead of the
            // screen: it is dropped, and the bell says so.
            bell();
        }
        if (!readInput()) {
            return {};
        }
    }
}

bool TtyTerminal::keyWaiting() {
    if (pendingKey_.empty()) {
        pendingKey_ = readKey();
    }
    return !pendingKey_.empty();
}

std::string TtyTerminal::pollKey() {
    platform::throwIfTerminationRequested();
    handleSessionEvents();
    if (!pendingKey_.empty()) {
        return std::exchange(pendingKey_, {});
    }
    return readKey();
}

bool TtyTerminal::sleepUntil(std::int64_t deadlineUs, int fd) {
    const platform::Readiness ready = events_->sleepUntil(deadlineUs, fd);
    if (ready.interrupted || ready.input) {
        inputMayWait_ = true;
    }
    platform::throwIfTerminationRequested();
    if (ready.inputGone) {
        platform::requestTermination(SIGHUP);
        platform::throwIfTerminationRequested();
    }
    handleSessionEvents();
    return ready.request;
}

void TtyTerminal::drawFrame(const ScreenImage& image) {
    const std::int64_t nowUs = platform::monotonicNowUs();
    frame_.clear();
    renderer_.render(image, frame_);
    TerminalSession::write(frame_);
    drawnVersion_ = image.version;
    haveDrawn_ = true;
    repaintDue_ = false;
    lastFrameUs_ = nowUs;
    lastDrawCostUs_ = platform::monotonicNowUs() - nowUs;
}

void TtyTerminal::wait(const ScreenImage& image, const platform::WaitRequest& request) {
    platform::throwIfTerminationRequested();
    handleSessionEvents();
    for (;;) {
        std::int64_t frameDueUs = -1;
        if (!haveDrawn_ || repaintDue_ || image.version != drawnVersion_) {
            // The program waits, so what it has drawn goes out now: a byte shows as soon as it
            // is taken and no other is waiting. Frames are put together only while bytes come
            // faster than frames are written: a write that blocks leaves the bytes to the
            // device's queue, all taken before the next wait; and a wake due before the frame
            // could be written lets the frame take in that wake's bytes too.
            const std::int64_t nowUs = platform::monotonicNowUs();
            const bool wakeFirst =
                request.wakeAtUs >= 0 && request.wakeAtUs - nowUs < lastDrawCostUs_;
            if (!wakeFirst || nowUs - lastFrameUs_ >= kLongestHoldUs) {
                drawFrame(image);
            } else {
                frameDueUs = lastFrameUs_ + kLongestHoldUs;
            }
        }
        if (keyWaiting()) {
            return;
        }
        if (request.wakeAtUs >= 0 && platform::monotonicNowUs() >= request.wakeAtUs) {
            return;
        }
        std::int64_t deadlineUs = request.wakeAtUs;
        for (const std::int64_t dueUs : {frameDueUs, input_.heldUntilUs()}) {
            if (dueUs >= 0 && (deadlineUs < 0 || dueUs < deadlineUs)) {
                deadlineUs = dueUs;
            }
        }
        if (input_.heldUntilUs() >= 0) {
            // Held bytes are decoded by the next read once their delay is over.
            inputMayWait_ = true;
        }
        if (sleepUntil(deadlineUs, request.fd)) {
            return;
        }
    }
}

void TtyTerminal::finish(const ScreenImage& image) {
    // What stays on a terminal without an alternate screen is what it shows when the program
    // leaves: the last screen, drawn now, whatever the frame pacing or the keys waiting.
    if (!session_.alternateScreen()) {
        drawFrame(image);
        // The user quit: the cursor stays where the last screen has it, not below it.
        session_.setResetSequence(renderer_.resetSequence());
    }
}

void TtyTerminal::bell() {
    // The short beep is the console's own, not the last tone's.
    if (bellRetuned_) {
        TerminalSession::write(kLinuxToneReset);
        bellRetuned_ = false;
    }
    TerminalSession::write(bellSequence_);
}

void TtyTerminal::tone(int frequencyHz, int ticks) {
    const auto durationUs =
        static_cast<std::int64_t>(std::max(ticks, 0) * 1'000'000.0 / kTicksPerSecond);
    if (frequencyHz != kSilence) {
        if (session_.linuxConsole() && frequencyHz > 0) {
            // The Linux console plays the bell at a pitch and length it is told.
            TerminalSession::write("\033[10;" + std::to_string(frequencyHz) + "]\033[11;" +
                                   std::to_string(std::max<std::int64_t>(1, durationUs / 1000)) +
                                   "]" + bellSequence_);
            bellRetuned_ = true;
        } else {
            bell();
        }
    }
    // A termination signal cuts the tone short; the wait that follows reports it.
    events_->pauseUntil(platform::monotonicNowUs() + durationUs);
}

double TtyTerminal::secondsSinceMidnight() {
    return platform::wallSecondsSinceMidnight();
}

} // namespace

std::unique_ptr<Terminal> openTtyTerminal() {
    return std::make_unique<TtyTerminal>();
}

} // namespace terminal
