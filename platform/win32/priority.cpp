// Process priority classes over the nice values of the process's threads (on
// Linux each thread has its own; new threads take their creator's).
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/win32.h"

namespace {

// Maps priority classes to nice values and back for the calling process, which is known by the
// pseudo handle -1. GetPriorityClass reads the main thread's nice value and turns it into a class.
// SetPriorityClass first checks that the change is permitted and can be undone, then applies it to
// the threads listed in /proc/self/task, rolling back if one refuses.
HANDLE CurrentProcessHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

std::optional<int> NiceOf(DWORD priorityClass) {
    switch (priorityClass) {
        case IDLE_PRIORITY_CLASS: return 19;
        case BELOW_NORMAL_PRIORITY_CLASS: return 10;
        case NORMAL_PRIORITY_CLASS: return 0;
        case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
        case HIGH_PRIORITY_CLASS: return -10;
        case REALTIME_PRIORITY_CLASS: return -20;
        default: return std::nullopt;
    }
}

// The nice value may have been set by other means, so each class covers a band around the value
// NiceOf gives it: 5 to 14 is below normal, -7 to -3 above normal. Every value from NiceOf maps
// back to its own class.
DWORD ClassOf(int nice) {
    if (nice >= 15) return IDLE_PRIORITY_CLASS;
    if (nice >= 5) return BELOW_NORMAL_PRIORITY_CLASS;
    if (nice > -3) return NORMAL_PRIORITY_CLASS;
    if (nice > -8) return ABOVE_NORMAL_PRIORITY_CLASS;
    if (nice > -15) return HIGH_PRIORITY_CLASS;
    return REALTIME_PRIORITY_CLASS;
}

std::vector<id_t> Threads() {
    std::vector<id_t> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(e->d_name, &end, 10);
            // The name must parse as a number to its last character, which drops the . and ..
            // entries.
            if (end != e->d_name && *end == '\0') ids.push_back(static_cast<id_t>(id));
        }
        closedir(d);
    }
    // Without a readable /proc the process id serves alone; on Linux it is also the main thread's
    // id.
    if (ids.empty()) ids.push_back(static_cast<id_t>(getpid()));
    return ids;
}

bool HasSysNiceCapability() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    unsigned long long caps = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "CapEff: %llx", &caps) == 1) {
            found = true;
            break;
        }
    std::fclose(f);
    constexpr int kCapSysNice = 23;
    return found && (caps >> kCapSysNice) & 1;
}

// Whether the process may set a nice value as low as `nice`: unprivileged it
// may not go below 20 - RLIMIT_NICE.
bool MayLowerNiceTo(int nice) {
    if (HasSysNiceCapability()) return true;
    rlimit rl{};
    if (getrlimit(RLIMIT_NICE, &rl) != 0) return false;
    if (rl.rlim_cur == RLIM_INFINITY) return true;
    // With a limit of 30 the lowest permitted value is -10, so the high class passes and realtime
    // does not. With 0 the bound is 20, above every nice value.
    return static_cast<long long>(nice) >= 20 - static_cast<long long>(rl.rlim_cur);
}

std::optional<int> MainThreadNice() {
    // -1 is also a valid nice value, so errno is cleared first and tells the two cases apart.
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (n == -1 && errno != 0) return std::nullopt;
    return n;
}

}  // namespace

extern "C" {

HANDLE GetCurrentProcess() { return CurrentProcessHandle(); }

DWORD GetPriorityClass(HANDLE process) {
    if (process != CurrentProcessHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::optional<int> nice = MainThreadNice();
    if (!nice) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return ClassOf(*nice);
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (process != CurrentProcessHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::optional<int> target = NiceOf(priorityClass);
    // Needed for the rights check and the rollback: going from 0 to 10 checks the way back to 0,
    // going from 0 to -5 checks -5.
    const std::optional<int> current = MainThreadNice();
    if (!target || !current) {
        SetLastError(target ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A lower priority must stay undoable, or the host would run slowly for
    // good; a higher one needs the right to it.
    if (!MayLowerNiceTo(std::min(*target, *current))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<id_t> changed;
    for (id_t id : Threads()) {
        if (setpriority(PRIO_PROCESS, id, *target) == 0) {
            changed.push_back(id);
        } else if (errno != ESRCH) {  // a thread that ended meanwhile is no failure
            for (id_t c : changed) setpriority(PRIO_PROCESS, c, *current);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return TRUE;
}

}  // extern "C"
