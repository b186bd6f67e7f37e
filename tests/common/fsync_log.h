// Notes every file a test program fsyncs, to show that a must-survive file is
// flushed before it replaces the old one. It defines fsync itself: include it in
// one source file of a test program only.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace keldra_test {

inline std::mutex g_syncMutex;
inline std::vector<std::string> g_synced;  // the files fsync was called on, in order

inline std::vector<std::string> SyncedFiles() {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    return g_synced;
}

inline void ForgetSyncedFiles() {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    g_synced.clear();
}

}  // namespace keldra_test

// Every fsync of the program passes here first: it notes the file, then syncs.
extern "C" int fsync(int fd) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        std::lock_guard<std::mutex> lock(keldra_test::g_syncMutex);
        keldra_test::g_synced.emplace_back(path);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
