// The viewer over the host's frame dialog, offscreen, with a 1920 x 1080 canvas.
// bucket-repaint-4k: from the renderer's bucket callback (the host refreshes a
// 64 x 64 bucket of a 3840 x 2160 render in progress) to the image window's paint
// having processed and drawn it, at zoom 1 and at fit.
// viewer-paint-4k: a paint message at rest from the processed display bitmap of
// a 3840 x 2160 image at fit zoom, through the back buffer and the blit, against
// QPainter drawing the same bytes (same format, nearest neighbour) into a
// 1920 x 1080 image plus one copy of it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "bench/common/summary.h"
#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

namespace {

using namespace Keldra2;

constexpr int kW = 3840, kH = 2160, kCanvasW = 1920, kCanvasH = 1080;

// An image of 4K whose display bitmap the benchmark fills: nothing to process.
class Processed4K : public ImageEntry {
public:
    Processed4K() {
        width = kW;
        height = kH;
        titleString = title = QStringLiteral("4K");
    }
};

QImage RandomBitmap() {
    QImage image(kW, kH, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < kH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kW; ++x) line[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return image;
}

// The host, the frame buffer taken over, a canvas of 1920 x 1080.
struct Viewer {
    std::unique_ptr<hostapp::HostMainWindow> host;
    std::unique_ptr<Root> root;
    hostapp::FrameWindow* frame = nullptr;
    Quon* quon = nullptr;

    Viewer() {
        CurrentPrompts().show = [](const QString&, Prompts::Icon) {};
        host = std::make_unique<hostapp::HostMainWindow>(1);
        host->show();
        root = std::make_unique<Root>();
        root->Initialize(reinterpret_cast<qint64>(host->Handle()), true);
        frame = new hostapp::FrameWindow(host.get());
        frame->show();
        QCoreApplication::processEvents();
        root->ImageViewerVisible(reinterpret_cast<qint64>(frame->Handle()));
        quon = Root::GetQuon();
        const int top = frame->Image()->geometry().top();
        frame->resize(kCanvasW, top + Root::ToolbarHeight() + kCanvasH);
        QCoreApplication::processEvents();
        // The labels are text over the image that the reference does not draw.
        Root::Settings()->showRenderTime = false;
    }
    ~Viewer() {
        Root::isRendering = false;
        quon->SetImageA(nullptr);
        if (Root::GetHistory()) Root::GetHistory()->DeleteAllEntries(true);
        Root::Reset();
        QCoreApplication::processEvents();
        delete frame;
        host.reset();
        QCoreApplication::processEvents();
    }
    bool Ready() const {
        return quon && quon->Active() && quon->CanvasRect().size() == QSize(kCanvasW, kCanvasH);
    }
};

void BM_ViewerPaint4K(benchmark::State& state) {
    Viewer v;
    Processed4K entry;
    v.quon->SetImageA(&entry);
    v.quon->bitmapA = RandomBitmap();
    v.quon->UpdateZoomToFitCanvas();
    if (!v.Ready() || v.quon->Zoom() != 0.5) {
        state.SkipWithError("the viewer is not at fit on a 1920 x 1080 canvas");
        return;
    }
    for (auto _ : state) {
        // The paint message itself; the window system showing the window's surface
        // afterwards (the widget's repaint) is the host's, as presenting is not
        // part of the reference either.
        v.quon->Invalidate();
        SendMessageW(v.quon->Hwnd(), WM_PAINT, 0, 0);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    v.quon->SetImageA(nullptr);
}
BENCHMARK(BM_ViewerPaint4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewerPaint4KReference(benchmark::State& state) {
    const QImage bitmap = RandomBitmap();
    QImage target(kCanvasW, kCanvasH, QImage::Format_RGB32), window(kCanvasW, kCanvasH, QImage::Format_RGB32);
    for (auto _ : state) {
        {
            QPainter p(&target);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.setTransform(QTransform::fromScale(0.5, 0.5));
            p.drawImage(QPointF(0, 0), bitmap);
        }
        std::memcpy(window.bits(), target.constBits(), static_cast<size_t>(target.sizeInBytes()));
        benchmark::DoNotOptimize(window.constBits());
    }
}
BENCHMARK(BM_ViewerPaint4KReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0): 1 for zoom 1, 0 for fit.
void BM_BucketRepaint4K(benchmark::State& state) {
    Viewer v;
    Interface* ip = GetCOREInterface();
    ip->SetRendWidth(kW);
    ip->SetRendHeight(kH);
    if (ip->QuickRender() != 1 || !ip->GetLastRenderedImage()) {
        state.SkipWithError("the host could not render");
        return;
    }
    Bitmap* bm = ip->GetLastRenderedImage();
    v.frame->Image()->SetBitmap(bm);
    v.frame->Image()->SetZoomLevel(0);
    Root::GetHistory()->AddLiveEntry(QString(), nullptr, QVariant());
    Root::isRendering = true;
    if (state.range(0) == 1)
        v.quon->UpdateZoom(1.0);
    else
        v.quon->UpdateZoomToFitCanvas();
    if (!v.Ready() || !v.quon->ImageA() || !v.quon->ImageA()->IsRendering()) {
        state.SkipWithError("no live render in the viewer");
        return;
    }
    v.quon->Invalidate();
    UpdateWindow(v.quon->Hwnd());
    // A bucket that both the host's view (scrolled to the top left) and the viewer's show.
    const int x0 = 1024, y0 = 576;
    std::vector<BMM_Color_fl> row(64);
    float shade = 0.0f;
    for (auto _ : state) {
        shade = shade > 0.9f ? 0.1f : shade + 0.1f;
        for (auto& c : row) c = BMM_Color_fl(shade, 0.5f, 1.0f - shade, 1.0f);
        for (int y = y0; y < y0 + 64; ++y) bm->PutPixels(x0, y, 64, row.data());
        const auto start = std::chrono::steady_clock::now();
        v.frame->Image()->RefreshRect(x0, y0, x0 + 64, y0 + 64);
        UpdateWindow(v.quon->Hwnd());
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        QCoreApplication::processEvents();
    }
    Root::isRendering = false;
}
BENCHMARK(BM_BucketRepaint4K)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();

struct Register {
    Register() {
        using keldra_bench::Measure;
        keldra_bench::AddFigure("bucket-repaint-4k-zoom1", "BM_BucketRepaint4K/1/manual_time",
                                Measure::Milliseconds);
        keldra_bench::AddFigure("bucket-repaint-4k-fit", "BM_BucketRepaint4K/0/manual_time",
                                Measure::Milliseconds);
        keldra_bench::AddCompare("viewer-paint-4k", "BM_ViewerPaint4K/real_time",
                                 "BM_ViewerPaint4KReference/real_time", "QPainter into a QImage and one copy",
                                 Measure::Milliseconds);
    }
} reg;

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/keldra-bench-viewer-XXXXXX"));
    qputenv("KELDRA_HOST_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    return keldra_bench::Main(argc, argv);
}
