// The headless terminal: answers only where the program waits for nothing but a key, and waits
// that end on the request's descriptor and wake time.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// Makes this process a kernel without epoll_pwait2, as kernels before 5.11 and user-mode
// emulators are: a filter answers the call with ENOSYS. False when that could not be had.
bool withoutEpollPwait2() {
    if (::syscall(SYS_epoll_pwait2, -1, nullptr, 0, nullptr, nullptr, 0) < 0 && errno == ENOSYS)
        return true;
    std::array<sock_filter, 4> filter{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_epoll_pwait2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    const sock_fprog program{.len = filter.size(), .filter = filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Were the failed call taken for a signal, the wait would end at once and the silence never
// come.
TEST(HeadlessTerminal, ShouldWaitOutTheSilenceLimitOnAKernelWithoutEpollPwait2) {
    constexpr int kNoFilter = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!withoutEpollPwait2())
            ::_exit(kNoFilter);
        terminal::HeadlessAnswers answers;
        answers.silenceLimitUs = 30'000;
        const auto t = terminal::openTerminal(terminal::TerminalKind::Headless, answers);
        const std::int64_t before = t->monotonicUs();
        try {
            t->wait(terminal::ScreenImage{}, {});
        } catch (const terminal::DeviceSilent&) {
            ::_exit(t->monotonicUs() - before >= 30'000 ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == kNoFilter)
        GTEST_SKIP() << "no seccomp filter could be installed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the wait ended before the silence; 2: too soon";
}

} // namespace
