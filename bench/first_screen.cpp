// Starts the program a few times and follows its output until the main menu has been quiet.
#include "bench/first_screen.h"

#include "bench/bench_support.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// The first screen has ended once the program has written nothing for this long.
constexpr std::chrono::milliseconds kQuietAfterFirstScreen{300};

} // namespace

// Each run has a fresh directory and session, so nothing carries over from the one before. A wait
// that does not reach the menu throws and ends the whole measurement.
FirstScreen firstScreen(const std::string& binary, int runs) {
    std::vector<double> times;
    std::vector<std::size_t> sizes;
    for (int run = 0; run < runs; ++run) {
        ScratchDir dir;
        writeFile(dir / "VOKITRA.DAT", kLines[0].settingsRecord);
        e2e::VtermSession s;
        const auto started = Clock::now();
        s.start(e2e::StartOptions{.binary = binary,
                                  .env = {{"VOKITRA_COM1", "sim:" + (dir / "none").string()}},
                                  .workingDirectory = dir.path().string()});
        auto lastOutput = started;
        std::size_t size = 0;
        const auto follow = [&](const e2e::VtermSession& t) {
            // Growth of the collected output marks new bytes; the time noted is that of the read,
            // not of the program's write.
            if (t.output().size() != size) {
                size = t.output().size();
                lastOutput = Clock::now();
            }
        };
        const auto menu = s.waitFor(
            [&](const e2e::VtermSession& t) {
                // Follows first, so the output that completes the menu is counted before the wait
                // ends.
                follow(t);
                return screenHolds(t, kMenuTitle);
            },
            e2e::kDefaultTimeout, kMenuTitle);
        if (!menu)
            throw std::runtime_error(menu.message());
        // The title may show before the screen is complete, so reading goes on until the quiet
        // time has passed. That time is not counted: with the last output at 40 ms the loop ends
        // near 340 ms and 40 is recorded.
        while (Clock::now() - lastOutput < kQuietAfterFirstScreen && !s.exited()) {
            s.pump(std::chrono::milliseconds{10});
            follow(s);
        }
        times.push_back(std::chrono::duration<double, std::milli>(lastOutput - started).count());
        sizes.push_back(size);
        s.press(e2e::Key::Esc);
        (void)s.waitForExit();
    }
    if (times.empty())
        throw std::invalid_argument("the first screen needs at least one run");
    // Times and sizes are sorted separately, so the two medians may come from different runs.
    std::sort(times.begin(), times.end());
    std::sort(sizes.begin(), sizes.end());
    return {.bytes = sizes[sizes.size() / 2], .ms = times[times.size() / 2]};
}

} // namespace bench
