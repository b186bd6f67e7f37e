// filmstrip-open-500: milliseconds from Show() of the film strip's window to its
// first paint with the visible thumbnails drawn, over 500 entries of 1920x1080
// reloaded from their cache files as after a restart (every record unloaded, no
// thumbnail made before).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "bench/common/summary.h"
#include "platform/app/renderer/renderer.h"
#include "platform/sdk/core_interface.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/FilmStrip/FilmStripHostForm.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

namespace {

using namespace Keldra2;

// One render is captured and closed into a cache file, the file is copied under kEntries names,
// and a second History reloads the copies, so the strip opens with nothing in memory. Each timed
// pass shows the form and handles events until the last image has its thumbnail. The untimed rest
// of the pass hides the form and drops thumbnails and records, which makes the next pass start as
// cold as the first. Settings go in before the cache is written, because their historyPath names
// the folder of the copies.
constexpr int kEntries = 500;

const QString& Folder() {
    static const QString folder =
        QDir::tempPath() + QStringLiteral("/keldra_bench_filmstrip_%1").arg(getpid());
    return folder;
}

// One render of the built-in scene closed into its cache file, copied under 500 time stamps.
bool WriteCaches() {
    QDir(Folder()).removeRecursively();
    QDir().mkpath(Folder());
    Interface* ip = GetCOREInterface();
    ip->SetRendWidth(1920);
    ip->SetRendHeight(1080);
    // Has to come before GetLastRenderedImage, whose image RenderScene then draws into at the size
    // set above.
    if (ip->QuickRender() != 1) return false;
    hostrender::RenderJob job;
    job.target = ip->GetLastRenderedImage();
    hostrender::RenderScene(hostrender::BuiltInScene(), job);
    QString main;
    {
        // The inner scope ends this Quon and History before the copies are made and before the
        // benchmark builds its own pair.
        Quon quon;
        History history(&quon);
        quon.RegisterHistory(&history);
        history.AddLiveEntry(QStringLiteral("bench.max"), nullptr, QVariant());
        ImageEntry* e = history.Entry(0);
        e->CloseLive();
        main = e->Elements().front().filename;
        // Moved and not copied, or the capture would stay under its own name as one more entry
        // beside the 500 copies.
        if (!QFile::rename(main, Folder() + QStringLiteral("/seed.bin"))) return false;
        for (const RenderElement& el : e->Elements()) KeldraDeleteImage(el.id);
    }
    for (int i = 0; i < kEntries; ++i) {
        // The index is padded to six digits, which keeps names distinct and in order: i = 42 gives
        // Keldra2_260101_000042_000_0.quon.
        const QString name = QStringLiteral("/Keldra2_260101_%1_000_0.quon").arg(i, 6, 10, QLatin1Char('0'));
        if (!QFile::copy(Folder() + QStringLiteral("/seed.bin"), Folder() + name)) return false;
    }
    return true;
}

void BM_FilmStripOpen500(benchmark::State& state) {
    auto s = std::make_unique<SettingsClass>();
    s->historyPath = Folder();
    s->maxHistorySize = kEntries;
    s->storeGBufferChannel = false;
    Root::SetSettings(std::move(s));
    if (!WriteCaches()) {
        state.SkipWithError("the cache files could not be made");
        return;
    }
    Quon quon;
    History history(&quon);
    quon.RegisterHistory(&history);
    history.LoadExistingHistory();
    if (history.Count() != kEntries) {
        state.SkipWithError("the history did not reload");
        return;
    }
    FilmStrip* strip = new FilmStrip(&history);
    FilmStripHostForm form(strip);
    form.resize(1200, 100);
    int drawn = 0;
    for (auto _ : state) {
        form.Show();
        // Until the first paint has drawn image A's thumbnail (the strip scrolls to A, the last).
        for (int i = 0; i < 1000 && !history.Images().back()->HasThumbnail(); ++i)
            QCoreApplication::processEvents();
        // The wait gives up after 1000 rounds of events, so a thumbnail that never comes ends in
        // an error and not in a hang.
        if (!history.Images().back()->HasThumbnail()) {
            state.SkipWithError("image A's thumbnail was never drawn");
            break;
        }
        state.PauseTiming();
        drawn = 0;
        for (ImageEntry* e : history.Images()) drawn += e->HasThumbnail() ? 1 : 0;
        form.hide();
        // Handles what hiding has queued while the clock is stopped; otherwise it would be charged
        // to the next Show().
        QCoreApplication::processEvents();
        for (ImageEntry* e : history.Images()) {
            e->DropThumbnail();
            e->UnloadAllElements();
        }
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(strip->Images().size());
    state.counters["thumbnails"] = drawn;
    for (ImageEntry* e : history.Images())
        for (const RenderElement& el : e->Elements()) KeldraDeleteImage(el.id);
    QDir(Folder()).removeRecursively();
}
// Iterations(5) and UseRealTime() both add to the printed name, which AddFigure below must repeat
// exactly. A fixed count also spares trial calls of the function, each of which would write the
// cache again.
BENCHMARK(BM_FilmStripOpen500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

const bool registered = [] {
    keldra_bench::AddFigure("filmstrip-open-500", "BM_FilmStripOpen500/iterations:5/real_time",
                            keldra_bench::Measure::Milliseconds);
    return true;
}();

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, which reads it to pick its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A host home of its own: never the user's.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/keldra-bench-filmstrip-XXXXXX"));
    qputenv("KELDRA_HOST_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    return keldra_bench::Main(argc, argv);
}
