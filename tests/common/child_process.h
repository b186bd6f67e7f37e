// Tests that must watch a process fail (a file-size limit, a memory limit, a
// library that ends the process) run one test of their own program again in
// a child process: a plain fork would inherit thread pools mid-way.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace keldra_test {

// Runs test `name` ("Suite.Test") of this program in a child process with
// `arg` in KELDRA_CHILD_ARG, under a file-size limit of `fileSizeLimit` bytes
// (writes past it fail with EFBIG). Returns the child's exit status, or
// minus the signal that ended it.
inline int RunTestInChild(const char* name, const std::string& arg, rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &lim);
        setenv("KELDRA_CHILD_ARG", arg.c_str(), 1);
        std::string filter = std::string("--gtest_filter=") + name;
        execl("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1000;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

// The argument of the child's test; null when the test runs on its own (it
// then skips).
inline const char* ChildArg() { return std::getenv("KELDRA_CHILD_ARG"); }

// Lets this process map at most `bytes` more than it has mapped now.
inline bool LimitAddressSpaceGrowth(size_t bytes) {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    if (!(statm >> pages)) return false;
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + bytes;
    return setrlimit(RLIMIT_AS, &lim) == 0;
}

}  // namespace keldra_test
