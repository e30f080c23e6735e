// A terminal for unit tests: queued keys, a virtual clock, and a record of bells and tones.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "terminal/terminal.h"

namespace testing_support {

// Thrown when the program would wait for ever: no key left and nothing else to wake it.
struct ScriptExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ScriptedTerminal : public terminal::Terminal {
public:
    // Keys are PC key codes as pollKey returns them ("\0" "H" is Up).
    void queueKey(std::string key, std::int64_t notBeforeUs = 0) {
        keys_.push_back({std::move(key), notBeforeUs, {}});
    }
    void queueKeys(std::initializer_list<std::string> keys) {
        for (const auto& k : keys)
            queueKey(k);
    }
    // Runs check when the program next asks for a key, before the keys queued after it.
    void queueCheck(std::function<void()> check) { keys_.push_back({{}, 0, std::move(check)}); }
    bool keysLeft() const { return !keys_.empty(); }

    std::string pollKey() override;
    void wait(const terminal::ScreenImage& image, const platform::WaitRequest& request) override;
    void bell() override { ++bells; }
    void tone(int frequencyHz, int ticks) override { tones.emplace_back(frequencyHz, ticks); }
    std::int64_t monotonicUs() override { return nowUs; }
    double secondsSinceMidnight() override;

    void advanceUs(std::int64_t us) { nowUs += us; }

    int bells = 0;
    std::vector<std::pair<int, int>> tones;
    std::int64_t nowUs = 1'000'000;
    // Wall clock at nowUs == 0, in seconds since midnight; tests move it near midnight.
    double midnightOffset = 36000.0;
    int waits = 0;

private:
    struct QueuedKey {
        std::string key;
        std::int64_t notBeforeUs;
        std::function<void()> check;
    };
    std::deque<QueuedKey> keys_;
};

// PC key codes for readable test scripts.
namespace key {
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kTab = "\t";
inline const std::string kBackspace = "\b";
inline std::string extended(int scan) {
    return std::string{'\0', static_cast<char>(scan)};
}
inline const std::string kUp = extended(72);
inline const std::string kDown = extended(80);
inline const std::string kLeft = extended(75);
inline const std::string kRight = extended(77);
inline const std::string kHome = extended(71);
inline const std::string kEnd = extended(79);
inline const std::string kPgUp = extended(73);
inline const std::string kPgDn = extended(81);
inline const std::string kIns = extended(82);
inline const std::string kDel = extended(83);
inline const std::string kF1 = extended(59);
inline const std::string kF2 = extended(60);
inline const std::string kF10 = extended(68);
} // namespace key

} // namespace testing_support
