// ToBitmap of a 4K stamp: five text layers in the shipped font at 48 px with
// a glow of width 12 (and the default stroke), over one image layer of a
// 256 x 256 tile repeated with a spacing of 32 percent. Clearing the bitmap is
// part of the figure.
#include <benchmark/benchmark.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <cstdio>

#include "bench/common/summary.h"
#include "ui/Stamper/StampImage.h"
#include "ui/Stamper/StamperImageLayer.h"
#include "ui/Stamper/StamperTextLayer.h"
#include "ui/Stamper/StampingInfo.h"

namespace {

using namespace Keldra2::Stamper;

// Measures drawing a complete stamp from layers set up once before the timed loop. Image4K stands
// in for a real image: it supplies the stamp size, has no renderer and answers value queries with
// empty or unknown text, so the work lies in the layers. The tile comes from a loader function,
// not from disk. main prepares Qt and the font before it hands over to the benchmark runner.
class Image4K : public StampImage {
public:
    QSize StampSize() const override { return QSize(3840, 2160); }
    QString GetValue(const QString&) override { return QString(); }
    QString GetMaxScriptValue(const QString&) override { return StampingInfo::Unknown; }
    bool HasRenderer() const override { return false; }
    QStringList RendererPropertyNames() const override { return {}; }
    QString RendererValue(int) const override { return QString(); }
    void SetRendererValue(int, const QString&) override {}
    void SetStampRequest(const QList<int>*) override {}
};

void BM_StampOverlay4K(benchmark::State& state) {
    // The loader ignores the file name and computes the tile. Alpha is x ^ y, so it varies from
    // pixel to pixel: at x = 200, y = 100 it is 172.
    StamperImageLayer::SetLoader([](const QString&) {
        QImage tile(256, 256, QImage::Format_ARGB32);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) tile.setPixelColor(x, y, QColor(x, y, 128, (x ^ y) & 255));
        return tile;
    });
    // Declared before stamp and so destroyed after it, which keeps the address given to SetImage
    // valid for the stamp's whole life.
    Image4K image;
    StampingInfo stamp;
    stamp.Active = true;
    stamp.SetImage(&image);
    auto* tiles = static_cast<StamperImageLayer*>(stamp.Add(LayerKind::Image));
    tiles->SetFilename(QStringLiteral(KELDRA_STAMP_FONT));  // the loader makes the tile
    tiles->Tile = true;
    tiles->SetSpacingWidth(32);
    tiles->SetSpacingHeight(32);
    tiles->SetOpacity(40);
    const StampAlignment anchors[] = {StampAlignment::TopLeft, StampAlignment::TopRight,
                                      StampAlignment::MiddleCenter, StampAlignment::BottomLeft,
                                      StampAlignment::BottomRight};
    for (StampAlignment a : anchors) {
        auto* t = static_cast<StamperTextLayer*>(stamp.Add(LayerKind::Text));
        t->SetFamily(QStringLiteral("DejaVu Sans"));
        t->SetSize(36);  // 48 px at 96 dpi
        t->GlowEnabled = true;
        t->SetGlowWidth(12);
        t->SetText(QStringLiteral("Frame 0012 | 00:01:23 | Camera001"));
        t->SetAlignment(a);
    }
    for (auto _ : state) {
        // The returned image is also released within each timed iteration.
        QImage bitmap = stamp.ToBitmap(3840, 2160);
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    // The loader is static state shared by image layers, so it is reset once the benchmark is done
    // with it.
    StamperImageLayer::SetLoader(nullptr);
}
BENCHMARK(BM_StampOverlay4K)->Unit(benchmark::kMillisecond)->UseRealTime();

// The constructor of the global object runs during static initialization, so the figure is
// registered before main starts.
struct Register {
    Register() {
        keldra_bench::AddFigure("stamp-overlay-4k", "BM_StampOverlay4K/real_time",
                                keldra_bench::Measure::Milliseconds);
    }
} reg;

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so the variable
    // must be set before that; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The font database needs the application object first. A negative id means that the font did
    // not load, and stopping here avoids timing the text in a substitute font.
    if (QFontDatabase::addApplicationFont(QStringLiteral(KELDRA_STAMP_FONT)) < 0) {
        std::fprintf(stderr, "The font %s is missing (tools/install-deps installs it).\n", KELDRA_STAMP_FONT);
        return 1;
    }
    return keldra_bench::Main(argc, argv);
}
