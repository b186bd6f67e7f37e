// history-100-rss: resident memory after 100 renders of 1920x1080 were captured
// into the history (maxHistorySize 100, no G-buffer channels) and unloaded to
// their cache files. history-reload-100: the start-up reload of those 100 sets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "bench/common/summary.h"
#include "platform/app/renderer/renderer.h"
#include "platform/sdk/core_interface.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

namespace {

using namespace Keldra2;

// Two benchmarks share one folder: the first fills it with 100 captures and reads the resident
// memory once they are unloaded, the second reloads those files into new History objects and
// finally removes the folder. They depend on running in this order within one process, as the
// folder name carries the process id. ReleaseRecords clears the image records in between, so
// neither a later pass nor the reload finds them still in memory.
const QString& Folder() {
    static const QString folder = QDir::tempPath() + QStringLiteral("/keldra_bench_history_%1").arg(getpid());
    return folder;
}

void UseSettings() {
    auto s = std::make_unique<SettingsClass>();
    s->historyPath = Folder();
    s->maxHistorySize = 100;
    s->storeGBufferChannel = false;
    Root::SetSettings(std::move(s));
}

// Resident set size in MB, from the kernel's own count.
double ResidentMB() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    // The first field, the total size, is read only to reach the second.
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    // The kernel counts pages: 25,000 resident pages of 4096 bytes give 102.4, with a MB of 1e6
    // bytes. A file that cannot be read or parsed gives 0.
    return n == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Forgets the entries' records; their cache files stay for the reload.
void ReleaseRecords(History& h) {
    for (ImageEntry* e : h.Images())
        for (const RenderElement& el : e->Elements()) KeldraDeleteImage(el.id);
}

void BM_History100Rss(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_history";
    char* argv[] = {name, nullptr};
    // Must precede the application object, which reads it when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    for (auto _ : state) {
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        UseSettings();
        Interface* ip = GetCOREInterface();
        ip->SetRendWidth(1920);
        ip->SetRendHeight(1080);
        if (ip->QuickRender() != 1) {
            state.SkipWithError("the host did not render");
            return;
        }
        // What the host's renderer makes of its scene: the pixels the captures copy.
        hostrender::RenderJob job;
        job.target = ip->GetLastRenderedImage();
        hostrender::RenderScene(hostrender::BuiltInScene(), job);
        Quon quon;
        History history(&quon);
        quon.RegisterHistory(&history);
        for (int i = 0; i < 100; ++i) {
            history.AddLiveEntry(QStringLiteral("bench.max"), nullptr, QVariant());
            // The entry just added is the last one; it is closed before the next is added, so only
            // one is live at a time.
            history.Entry(history.Count() - 1)->CloseLive();
        }
        for (ImageEntry* e : history.Images()) e->UnloadAllElements();
        // Read after the unloading but before ReleaseRecords, so the figure includes what the
        // history still holds for its 100 entries.
        state.counters["MB"] = ResidentMB();
        state.counters["entries"] = history.Count();
        ReleaseRecords(history);
    }
}
// The single iteration becomes part of the printed name, "iterations:1", which AddFigure has to
// match.
BENCHMARK(BM_History100Rss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_HistoryReload100(benchmark::State& state) {
    UseSettings();
    for (auto _ : state) {
        Quon quon;
        History history(&quon);
        quon.RegisterHistory(&history);
        history.LoadExistingHistory();
        // Stops the clock for the clean-up. The construction of Quon and History is timed with the
        // reload, and so is their destruction at the end of the pass.
        state.PauseTiming();
        state.counters["entries"] = history.Count();
        ReleaseRecords(history);
        state.ResumeTiming();
    }
    // Removed only after the last pass. The fixed count of 3 matters here: trial calls to find a
    // count would meet an empty folder from the second call on.
    QDir(Folder()).removeRecursively();
}
BENCHMARK(BM_HistoryReload100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const bool registered = [] {
    keldra_bench::AddFigure("history-100-rss", "BM_History100Rss/iterations:1/real_time",
                            keldra_bench::Measure::Megabytes);
    keldra_bench::AddFigure("history-reload-100", "BM_HistoryReload100/iterations:3/real_time",
                            keldra_bench::Measure::Milliseconds);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
