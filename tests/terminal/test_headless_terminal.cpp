// The headless terminal: answers only where the program waits for nothing but a key, and waits
// that end on the request's descriptor and wake time.
#include <gtest/gtest.h>

#include <array>
#include <unistd.h>

#include "terminal/terminal_factory.h"

namespace {

using platform::WaitRequest;

TEST(HeadlessTerminal, ShouldAnswerOnlyWaitsForAKeyAloneInOrder) {
    terminal::HeadlessAnswers answers;
    answers.keys = {"Y", "\r"};
    const auto t = terminal::openTerminal(terminal::TerminalKind::Headless, answers);
    const terminal::ScreenImage image;
    EXPECT_EQ(t->pollKey(), "");
    // A wait that a time ends is no question: nothing is typed.
    t->wait(image, {-1, t->monotonicUs()});
    EXPECT_EQ(t->pollKey(), "");
    t->wait(image, {});
    EXPECT_EQ(t->pollKey(), "Y");
    EXPECT_EQ(t->pollKey(), "");
    t->wait(image, {});
    t->wait(image, {}); // the answer not taken yet is not replaced
    EXPECT_EQ(t->pollKey(), "\r");
    EXPECT_EQ(t->pollKey(), "");
}

TEST(HeadlessTerminal, ShouldWakeForTheDescriptorAndTheTimeAndTickMeanwhile) {
    int ticks = 0;
    terminal::HeadlessAnswers answers;
    answers.onTick = [&ticks] { ++ticks; };
    answers.tickIntervalUs = 10'000;
    const auto t = terminal::openTerminal(terminal::TerminalKind::Headless, answers);
    const terminal::ScreenImage image;

    const std::int64_t wakeAt = t->monotonicUs() + 50'000;
    t->wait(image, {-1, wakeAt});
    EXPECT_GE(t->monotonicUs(), wakeAt);
    EXPECT_GE(ticks, 2); // one on entering, more while it slept

    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    ASSERT_EQ(::write(pipe[1], "x", 1), 1);
    t->wait(image, {pipe[0], -1}); // readable: returns at once, no key needed
    EXPECT_EQ(t->pollKey(), "");
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(HeadlessTerminal, ShouldGiveUpAWaitOnlyTheDeviceCouldEndOnceItLastsTheSilenceLimit) {
    terminal::HeadlessAnswers answers;
    answers.keys = {"\r"};
    answers.silenceLimitUs = 30'000;
    const auto t = terminal::openTerminal(terminal::TerminalKind::Headless, answers);
    const terminal::ScreenImage image;
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    // A wake time longer than the limit is the caller's own end: no silence.
    t->wait(image, {pipe[0], t->monotonicUs() + 60'000});
    // A question is answered at once; once the answers are used up only the device is left.
    t->wait(image, {});
    EXPECT_EQ(t->pollKey(), "\r");
    const std::int64_t before = t->monotonicUs();
    EXPECT_THROW(t->wait(image, {}), terminal::DeviceSilent);
    EXPECT_THROW(t->wait(image, {pipe[0], -1}), terminal::DeviceSilent);
    EXPECT_GE(t->monotonicUs() - before, 60'000);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
