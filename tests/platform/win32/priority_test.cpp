// The process priority class over the threads' nice values: every thread
// follows, and a change the process could not undo is declined.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/win32/win32.h"

namespace {

int NiceOfThread(pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

// Runs `body` in a child process, so that the test program's own priority never
// changes; its exit status is the result.
int InChild(int (*body)()) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// The same without CAP_SYS_NICE and with the nice limit given (it may only go down).
int InUnprivilegedChild(rlim_t niceLimit, int (*body)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) _exit(90);
        data[0].effective &= ~(1u << CAP_SYS_NICE);
        data[0].permitted &= ~(1u << CAP_SYS_NICE);
        if (syscall(SYS_capset, &header, data) != 0) _exit(91);
        const rlimit rl{niceLimit, niceLimit};
        if (setrlimit(RLIMIT_NICE, &rl) != 0) _exit(92);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Both tests start from the normal class, which is nice 0.
bool AtNormalNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, 0) == 0 && errno == 0;
}
constexpr const char* kUnderNice = "the tests run under nice: the normal class is not where they start";

}  // namespace

TEST(Priority, EveryThreadFollowsTheClassAndItComesBack) {
    rlimit rl{};
    getrlimit(RLIMIT_NICE, &rl);
    if (getuid() != 0 && rl.rlim_cur < 20) GTEST_SKIP() << "this process could not raise its priority again";
    if (!AtNormalNice()) GTEST_SKIP() << kUnderNice;
    const int result = InChild([] {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            while (!stop) std::this_thread::yield();
        });
        while (tid == 0) std::this_thread::yield();
        int code = 0;
        if (GetPriorityClass(GetCurrentProcess()) != NORMAL_PRIORITY_CLASS)
            code = 1;
        else if (!SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS))
            code = 2;
        else if (GetPriorityClass(GetCurrentProcess()) != IDLE_PRIORITY_CLASS)
            code = 3;
        else if (NiceOfThread(tid) != 19)
            code = 4;
        else if (!SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS))
            code = 5;
        else if (NiceOfThread(tid) != 0 || NiceOfThread(getpid()) != 0)
            code = 6;
        stop = true;
        worker.join();
        return code;
    });
    EXPECT_EQ(result, 0);
}

TEST(Priority, AChangeThatCouldNotBeUndoneIsDeclined) {
    if (!AtNormalNice()) GTEST_SKIP() << kUnderNice;
    // Unprivileged with the default limit: lowering the priority would be for good.
    const int result = InUnprivilegedChild(0, [] {
        SetLastError(0);
        if (SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS)) return 1;
        if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
        if (NiceOfThread(getpid()) != 0) return 3;
        // Raising it needs the right to it as well.
        if (SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS)) return 4;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(SetPriorityClass(nullptr, IDLE_PRIORITY_CLASS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 12345));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
