// Layout, opacity, painting order, scaling and the overlay of the stamp model.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "stamp_fixtures.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StamperImageLayer.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StamperTextLayer.h"
#include "ui/Stamper/StampingInfo.h"

using namespace Keldra2;
using namespace Keldra2::Stamper;
using namespace StampTest;

namespace {

// Installs fresh settings for each test, so one that changes them, as the scaling test does,
// leaves nothing behind. No image is set here: each test picks the size its numbers need.
struct StampModel : ::testing::Test {
    void SetUp() override { Root::SetSettings(std::make_unique<SettingsClass>()); }
    void TearDown() override { Root::Reset(); }

    // Uses the shipped font so that measured bounds do not depend on the machine. The layer stays
    // owned by the stamp; the pointer is only for adjusting it.
    StamperTextLayer* AddText(const QString& text) {
        auto* t = static_cast<StamperTextLayer*>(stamp.Add(LayerKind::Text));
        t->SetFamily(kFont);
        t->SetText(text);
        return t;
    }

    StampingInfo stamp;
};

}  // namespace

TEST_F(StampModel, LayersSitAtTheirAnchors) {
    FakeImage hd(QSize(1920, 1080));
    stamp.SetImage(&hd);
    StamperTextLayer* t = AddText(QStringLiteral("Frame 12"));
    // A new text layer: 5 pixels in from the bottom-right corner, its bounds
    // inflated by 2 ending there.
    const QRectF inflated = t->Bounds().adjusted(-2, -2, 2, 2);
    // 1920 - 5 and 1080 - 5, from the default offset of (-5, -5).
    EXPECT_NEAR(inflated.right(), 1915.0, 1e-6);
    EXPECT_NEAR(inflated.bottom(), 1075.0, 1e-6);

    // An odd size shows where halves are truncated.
    FakeImage odd(QSize(1001, 1001));
    stamp.SetImage(&odd);
    auto* r = static_cast<StamperRectangleLayer*>(stamp.Add(LayerKind::Rectangle));
    r->SetAlignment(StampAlignment::BottomCenter);
    // The image's half is 1001 / 2 = 500 in whole pixels, less half the width: 500 - 250 = 250.
    // Floating-point halves would give 250.5.
    EXPECT_EQ(r->Bounds(), QRectF(250, 1001 - 25, 500, 25));
    // Text centres with float halves: x = 500 - w / 2.
    t->SetOffset(QPoint(0, 0));
    t->SetAlignment(StampAlignment::MiddleCenter);
    const QRectF c = t->Bounds().adjusted(-2, -2, 2, 2);
    // Only the image's half is cut to 500 here; the text's own half keeps its fraction.
    EXPECT_NEAR(c.left(), 500.0 - c.width() / 2, 1e-6);
    EXPECT_NEAR(c.top(), 500.0 - c.height() / 2, 1e-6);

    // An image layer without an image lays out at its percentages as pixels;
    // a value that is no anchor places it at (0, 0) plus its offset.
    auto* i = static_cast<StamperImageLayer*>(stamp.Add(LayerKind::Image));
    // A new image layer starts in the bottom-left corner with no offset.
    EXPECT_EQ(i->Bounds(), QRectF(0, 1001 - 100, 100, 100));
    i->SetAlignment(static_cast<StampAlignment>(3));
    i->SetOffset(QPoint(7, 9));
    EXPECT_EQ(i->Bounds(), QRectF(7, 9, 100, 100));
}

TEST_F(StampModel, OpacitiesBecomeTheOriginalsAlphas) {
    // Alpha is opacity * 255 / 100, cut to a whole number: 50 gives 127.5 and so 127, where
    // rounding would give 128.
    struct {
        int opacity, alpha;
    } cases[] = {{100, 255}, {50, 127}, {99, 252}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(OpacityToAlpha(c.opacity), c.alpha) << c.opacity;
    // A wider glow is fainter: full opacity stays at 255 for width 1 and falls to 32 for width 12.
    EXPECT_EQ(StamperTextLayer::GlowAlpha(100, 1), 255);
    EXPECT_EQ(StamperTextLayer::GlowAlpha(100, 12), 32);
}

TEST_F(StampModel, OverlayIsPremultipliedAndZeroWhereNothingIsDrawn) {
    FakeImage image(QSize(200, 80));
    stamp.SetImage(&image);
    stamp.Active = true;
    StamperTextLayer* t = AddText(QStringLiteral("HH"));
    t->SetSize(36);
    // A stroke lies outside the glyphs and would hide what this test measures, the fill alone.
    t->StrokeEnabled = false;
    t->ForeColor = QColor(200, 100, 50);
    t->SetOpacity(50);
    t->SetAlignment(StampAlignment::TopLeft);
    t->SetOffset(QPoint(10, 10));
    const StampOverlay overlay = stamp.MakeOverlay(200, 80);
    ASSERT_FALSE(overlay.IsNull());
    ASSERT_EQ(overlay.Width(), 200);
    ASSERT_EQ(overlay.Height(), 80);
    const QImage& bits = overlay.Image();
    // The middle of the first H's left stem is fully covered.
    const QRectF b = t->Bounds();
    const Bgra inside = PixelAt(bits, static_cast<int>(b.left()) + 2, static_cast<int>(b.center().y()));
    EXPECT_EQ(inside.a, 127);
    // Colours are stored multiplied by alpha: 200 * 127 / 255 is about 99.6, with 1 allowed for
    // rounding.
    EXPECT_NEAR(inside.r, 200 * 127 / 255.0, 1.0);
    int touched = 0;
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x) {
            const Bgra p = PixelAt(bits, x, y);
            // No premultiplied channel can exceed its alpha, antialiased edges included.
            ASSERT_LE(p.r, p.a);
            ASSERT_LE(p.g, p.a);
            ASSERT_LE(p.b, p.a);
            // Tests the pixel's centre, hence the 0.5. The margin of 2 leaves room for
            // antialiasing and for glyphs that reach slightly past their bounds.
            const bool near = b.adjusted(-2, -2, 2, 2).contains(QPointF(x + 0.5, y + 0.5));
            if (!near) {
                ASSERT_EQ(p.a, 0) << x << "," << y;
            }
            touched += p.a > 0;
        }
    // Without this count, a completely blank overlay would pass the checks in the loop.
    EXPECT_GT(touched, 100);
}

TEST_F(StampModel, InactiveOrEmptyStampHandsNoOverlay) {
    FakeImage image(QSize(64, 64));
    stamp.SetImage(&image);
    EXPECT_TRUE(stamp.MakeOverlay(64, 64).IsNull());  // active, but no layers
    stamp.Add(LayerKind::Rectangle);
    stamp.Active = false;
    EXPECT_TRUE(stamp.MakeOverlay(64, 64).IsNull());
    // Where MakeOverlay hands back a null overlay, ToBitmap still gives an image of the full size,
    // fully transparent.
    const QImage painted = stamp.ToBitmap(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(PixelAt(painted, x, y).a, 0);
}

TEST_F(StampModel, OverlayGoesOnlyToElementsOfItsSize) {
    FakeImage image(QSize(32, 16));
    stamp.SetImage(&image);
    stamp.Active = true;
    stamp.Add(LayerKind::Rectangle);
    const StampOverlay overlay = stamp.MakeOverlay(32, 16);
    const StampOverlay::Pixels same = overlay.ForElement(32, 16, QStringLiteral("Main"));
    // The pointer leads into the overlay's own image and is no copy, so the overlay must outlive
    // its use.
    EXPECT_EQ(same.firstPixel, overlay.Image().constBits());
    // The stride is in bytes: 32 pixels of 4 bytes, 128 in all.
    EXPECT_EQ(same.stride, 32 * 4);
    // One size differs in width, one in height. 16 x 32 has as many pixels as 32 x 16, so
    // comparing the pixel count would not be enough.
    for (QSize other : {QSize(64, 16), QSize(32, 8), QSize(16, 32)}) {
        const StampOverlay::Pixels p = overlay.ForElement(other.width(), other.height(), QStringLiteral("Z"));
        EXPECT_EQ(p.firstPixel, nullptr);
        EXPECT_EQ(p.stride, 0);
    }
}

TEST_F(StampModel, TopLayerIsPaintedLast) {
    FakeImage image(QSize(40, 20));
    stamp.SetImage(&image);
    stamp.Active = true;
    auto* below = static_cast<StamperRectangleLayer*>(stamp.Add(LayerKind::Rectangle));
    auto* above = static_cast<StamperRectangleLayer*>(stamp.Add(LayerKind::Rectangle));
    for (auto* r : {below, above}) {
        r->SetWidth(40);
        r->SetHeight(20);
        // Makes the far end of the gradient opaque as well; otherwise the lower layer would show
        // through and the exact colours below would not hold.
        r->SetEndOpacity(100);
    }
    below->SetStartColor(QColor(255, 0, 0));
    below->SetEndColor(QColor(255, 0, 0));
    above->SetStartColor(QColor(0, 0, 255));
    above->SetEndColor(QColor(0, 0, 255));
    // The layer added last is at index 0, the top, so painting has to run from the highest index
    // down.
    ASSERT_EQ(stamp.IndexOf(above), 0);
    const Bgra p = PixelAt(stamp.ToBitmap(40, 20), 20, 10);
    EXPECT_EQ(p.b, 255);
    EXPECT_EQ(p.r, 0);
    // With the top layer off the red appears, which proves the lower one was there and merely
    // covered.
    above->Enabled = false;
    EXPECT_EQ(PixelAt(stamp.ToBitmap(40, 20), 20, 10).r, 255);
}

TEST_F(StampModel, TilesKeepTheirPhaseAndSpacing) {
    // The loader is static and so shared by all image layers. It is put back straight after the
    // drawing, before an assertion can end the test.
    StamperImageLayer::SetLoader([](const QString&) {
        QImage tile(10, 10, QImage::Format_ARGB32);
        tile.fill(QColor(0, 255, 0));
        return tile;
    });
    FakeImage image(QSize(100, 50));
    stamp.SetImage(&image);
    stamp.Active = true;
    auto* i = static_cast<StamperImageLayer*>(stamp.Add(LayerKind::Image));
    // The path only has to exist; the loader above ignores it and returns the green tile.
    i->SetFilename(QStringLiteral(KELDRA_STAMP_FONT));  // any file that exists
    i->SetAlignment(StampAlignment::TopLeft);
    i->SetOffset(QPoint(3, 4));
    i->Tile = true;
    // Spacing is a percentage of the tile: 100 leaves a gap of 10 pixels, so the pattern repeats
    // every 20.
    i->SetSpacingWidth(100);
    const QImage bits = stamp.ToBitmap(100, 50);
    StamperImageLayer::SetLoader(nullptr);
    // Columns of 10 pixels every 20, starting at x = 3 (and at 3 - 20 before it),
    // rows every 10 starting at 4: the tile and a gap one tile wide.
    for (int x = 0; x < 100; ++x) {
        // The remainder of a negative number is negative in C++, so 20 is added and the remainder
        // taken again. At x = 0, -3 becomes 17, a gap; x = 3 gives 0 and x = 12 gives 9, both
        // tile; x = 13 gives 10, a gap.
        const bool tileColumn = ((x - 3) % 20 + 20) % 20 < 10;
        EXPECT_EQ(PixelAt(bits, x, 25).a, tileColumn ? 255 : 0) << x;
    }
    // Column 5 lies in the tile from 3 to 12. Rows 0 to 3 are covered too, since tiling also runs
    // upwards from the offset.
    for (int y = 0; y < 50; ++y) EXPECT_EQ(PixelAt(bits, 5, y).a, 255) << y;

    // A tile that truncates to nothing ends without drawing.
    i->SetWidthP(1);
    i->SetHeightP(1);
    const QImage none = stamp.ToBitmap(100, 50);
    for (int x = 0; x < 100; ++x) ASSERT_EQ(PixelAt(none, x, 25).a, 0);
}

TEST_F(StampModel, ScalingFollowsTheImageHeightWithinTheWindowRanges) {
    Root::Settings()->scaleLayers = true;
    FakeImage tall(QSize(1000, 1000)), half(QSize(500, 500));
    stamp.SetImage(&tall);
    StamperTextLayer* t = AddText(QStringLiteral("T"));
    t->SetSize(30);
    t->SetGlowWidth(12);
    t->SetStrokeWidth(1);
    t->SetDropDistance(5);
    auto* r = static_cast<StamperRectangleLayer*>(stamp.Add(LayerKind::Rectangle));
    auto* i = static_cast<StamperImageLayer*>(stamp.Add(LayerKind::Image));
    const QPoint offset = t->Offset();
    // The factor is the new height over the old, 500 / 1000 = 0.5, and it is applied while the
    // image is being set.
    stamp.SetImage(&half);
    EXPECT_FLOAT_EQ(t->Size(), 15.0f);
    EXPECT_EQ(t->GlowWidth(), 6);
    EXPECT_EQ(t->StrokeWidth(), 1);  // never below 1
    // Results are cut to whole numbers: 5 * 0.5 = 2.5 becomes 2, and the rectangle's height of 25
    // becomes 12.
    EXPECT_EQ(t->DropDistance(), 2);
    // Offsets are not scaled, so a layer keeps its distance in pixels from its anchor.
    EXPECT_EQ(t->Offset(), offset);
    EXPECT_EQ(r->Width(), 250);
    EXPECT_EQ(r->Height(), 12);
    EXPECT_EQ(i->WidthP(), 50);
    EXPECT_EQ(stamp.ImageSize, QSize(500, 500));

    // To or from an image of no size there is nothing to scale by.
    FakeImage empty(QSize(0, 0));
    // Scaling by height here would multiply by 0 and then divide by 0. Both steps are skipped, so
    // the sizes remain those of the 500-pixel image even though the last image is 1000 high.
    stamp.SetImage(&empty);
    stamp.SetImage(&tall);
    EXPECT_FLOAT_EQ(t->Size(), 15.0f);
    EXPECT_EQ(r->Width(), 250);
}

TEST_F(StampModel, ImageLayersReadTheirFilesThroughTheLibrary) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    QImage logo(40, 20, QImage::Format_ARGB32);
    logo.fill(QColor(10, 200, 30, 128));
    ASSERT_TRUE(logo.save(path));
    FakeImage image(QSize(400, 300));
    stamp.SetImage(&image);
    auto* i = static_cast<StamperImageLayer*>(stamp.Add(LayerKind::Image));
    EXPECT_TRUE(i->SetFilename(path));
    ASSERT_EQ(i->LoadedImage().size(), QSize(40, 20));
    const QColor c = i->LoadedImage().pixelColor(3, 3);
    EXPECT_EQ(c.alpha(), 128);
    // Colours may shift slightly when they pass through premultiplied form at half alpha, so 2 is
    // allowed; alpha itself must be exact.
    EXPECT_NEAR(c.red(), 10, 2);
    EXPECT_NEAR(c.green(), 200, 2);
    EXPECT_NEAR(c.blue(), 30, 2);
    i->SetWidthP(50);
    i->SetHeightP(250);
    // 50 percent of 40 is 20 and 250 percent of 20 is 50, placed at the bottom left: y = 300 - 50.
    EXPECT_EQ(i->Bounds(), QRectF(0, 300 - 50, 20, 50));

    // A file that exists but is no image leaves the layer without one.
    const QString junk = dir.filePath(QStringLiteral("junk.png"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    // Closed first, so the text is on disk when the layer reads the file.
    f.close();
    EXPECT_FALSE(i->SetFilename(junk));
    // The logo loaded before must not stay behind under the new name.
    EXPECT_TRUE(i->LoadedImage().isNull());
}
