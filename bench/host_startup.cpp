// host-startup: the host application started offscreen until the plug-in is
// loaded and its start-up script has run (the whole run of
// `keldra-host --offscreen --quit`, process start and exit included).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/common/summary.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The host binary beside this benchmark in the build tree.
fs::path HostBinary() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "platform/app/keldra-host";
}

bool RunHost(const std::string& bin, const std::string& home) {
    std::string a0 = bin, a1 = "--offscreen", a2 = "--quit", a3 = "--home", a4 = home;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_HostStartup(benchmark::State& state) {
    fs::path bin = HostBinary();
    if (!fs::exists(bin)) {
        state.SkipWithError("keldra-host not built");
        return;
    }
    fs::path home = fs::temp_directory_path() / ("keldra_bench_home_" + std::to_string(::getpid()));
    fs::create_directories(home);
    for (auto _ : state) {
        if (!RunHost(bin.string(), home.string())) {
            state.SkipWithError("keldra-host failed");
            break;
        }
    }
    fs::remove_all(home);
}
BENCHMARK(BM_HostStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    keldra_bench::AddFigure("host-startup", "BM_HostStartup/real_time", keldra_bench::Measure::Milliseconds);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
