// The screenless key source: no keys ever, and waits that end on the request's descriptor and
// wake time, ticking meanwhile.
#include <gtest/gtest.h>

#include <array>
#include <unistd.h>

#include "platform/system_key_source.h"

namespace {

TEST(SystemKeySource, ShouldWakeForTheDescriptorAndTheTimeAndTickMeanwhile) {
    int ticks = 0;
    platform::SystemKeySource keys(10'000);
    keys.onTick([&ticks] { ++ticks; });

    const std::int64_t wakeAt = keys.monotonicUs() + 50'000;
    keys.idle({-1, wakeAt});
    EXPECT_GE(keys.monotonicUs(), wakeAt);
    EXPECT_GE(ticks, 2); // one on entering, more while it slept

    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    ASSERT_EQ(::write(pipe[1], "x", 1), 1);
    keys.idle({pipe[0], -1}); // readable: returns at once, no key needed
    EXPECT_EQ(keys.pollKey(), "");
    EXPECT_FALSE(keys.takeKeysThroughEsc());
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
