// The screenless key source: no keys ever, and waits that end on the request's descriptor and
// wake time, ticking meanwhile.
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

// Were the failed call taken for a signal, the wait would end at once, long before its time.
TEST(SystemKeySource, ShouldWaitOutItsTimeOnAKernelWithoutEpollPwait2) {
    constexpr int kNoFilter = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!withoutEpollPwait2())
            ::_exit(kNoFilter);
        platform::SystemKeySource keys(10'000);
        const std::int64_t before = keys.monotonicUs();
        keys.idle({-1, before + 30'000});
        ::_exit(keys.monotonicUs() - before >= 30'000 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == kNoFilter)
        GTEST_SKIP() << "no seccomp filter could be installed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the wait ended before its time";
}

} // namespace
