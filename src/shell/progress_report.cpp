// When a progress line is due, and what it says.
#include "shell/progress_report.h"

#include <array>
#include <cstdio>

namespace shell {

namespace {

constexpr std::int64_t kRedrawIntervalUs = 100'000;
constexpr std::int64_t kPlainIntervalUs = 10'000'000;
constexpr std::int64_t kPlainRecordStep = 100;

// Formats minutes, seconds and tenths: 65.47 s gives 654 tenths, hence "1:05.4".
std::string clockText(double seconds) {
    // Rounded down by hand, which keeps the maths library out of the program.
    auto tenths = static_cast<long long>(seconds * 10);
    // The cast cuts toward zero, so only a negative fraction ends up too high: -2.5 becomes -2 and
    // is corrected to -3.
    if (static_cast<double>(tenths) > seconds * 10)
        --tenths;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60,
                  tenths % 10);
    return text.data();
}

} // namespace

std::string progressText(const ProgressFigures& f) {
    const double rate =
        f.transferSeconds > 0 ? static_cast<double>(f.bytes) / f.transferSeconds : 0;
    std::array<char, 32> share{};
    if (f.lineBytesPerSecond > 0)
        std::snprintf(share.data(), share.size(), "%.1f%% of the line",
                      100 * rate / f.lineBytesPerSecond);
    else
        std::snprintf(share.data(), share.size(), "unpaced");
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "records %lld, bytes %lld, %.0f B/s (%s), %s",
                  static_cast<long long>(f.records), static_cast<long long>(f.bytes), rate,
                  share.data(), clockText(f.elapsedSeconds).c_str());
    return text.data();
}

void ProgressReport::update(const ProgressFigures& figures, std::int64_t nowUs) {
    if (!figures.started)
        return;
    switch (style_) {
    case ProgressStyle::Silent:
        return;
    case ProgressStyle::Redrawn: {
        if (lastLineUs_ >= 0 && nowUs - lastLineUs_ < kRedrawIntervalUs)
            return;
        lastLineUs_ = nowUs;
        redraw(figures);
        return;
    }
    case ProgressStyle::Plain:
        if (lastLineUs_ < 0)
            lastLineUs_ = nowUs;
        if (figures.records - lastRecords_ < kPlainRecordStep &&
            nowUs - lastLineUs_ < kPlainIntervalUs)
            return;
        write_("vokitra: " + progressText(figures) + "\n");
        lastLineUs_ = nowUs;
        lastRecords_ = figures.records - figures.records % kPlainRecordStep;
        return;
    }
}

void ProgressReport::finish(const ProgressFigures& last) {
    // Only redraw opens a line, so plain and silent styles write nothing here, nor does a second
    // call.
    if (!lineOpen_)
        return;
    // Goes past the interval check in update, so the last figures are shown however recent the
    // previous line is.
    redraw(last);
    write_("\n");
    lineOpen_ = false;
}

void ProgressReport::redraw(const ProgressFigures& figures) {
    std::string text = progressText(figures);
    if (text == lastText_)
        return;
    // Carriage return, the line, then erase what a longer line before left on the right.
    write_("\r" + text + "\x1b[K");
    lastText_ = std::move(text);
    lineOpen_ = true;
}

} // namespace shell
