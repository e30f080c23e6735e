// The scripted terminal's virtual time: a wait jumps straight to the next thing that can happen.
#include "support/scripted_terminal.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

std::string ScriptedTerminal::pollKey() {
    while (!keys_.empty() && keys_.front().check) {
        auto check = std::move(keys_.front().check);
        keys_.pop_front();
        check();
    }
    if (keys_.empty() || keys_.front().notBeforeUs > nowUs)
        return {};
    std::string k = std::move(keys_.front().key);
    keys_.pop_front();
    return k;
}

void ScriptedTerminal::wait(const terminal::ScreenImage&, const platform::WaitRequest& request) {
    ++waits;
    std::int64_t next = -1;
    if (!keys_.empty())
        next = std::max(nowUs, keys_.front().notBeforeUs);
    if (request.wakeAtUs >= 0)
        next = next < 0 ? request.wakeAtUs : std::min(next, request.wakeAtUs);
    if (next < 0) {
        if (request.fd >= 0)
            return; // a real descriptor: let the caller look again
        throw ScriptExhausted("the program waits for ever: no key left and no time to wake at");
    }
    nowUs = std::max(nowUs, next);
}

double ScriptedTerminal::secondsSinceMidnight() {
    const double s = midnightOffset + static_cast<double>(nowUs) / 1e6;
    return std::fmod(s, 86400.0);
}

} // namespace testing_support
