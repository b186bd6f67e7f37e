// Overlays compared with golden images drawn in the shipped font; a small
// tolerance allows for the font rasteriser's antialiasing between versions.
// KELDRA_UPDATE_GOLDEN=1 writes the images anew (look at them before committing).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstdlib>

#include "stamp_fixtures.h"
#include "ui/Stamper/StamperImageLayer.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StamperTextLayer.h"
#include "ui/Stamper/StampingInfo.h"

using namespace Keldra2::Stamper;
using namespace StampTest;

namespace {

QImage Checker() {
    QImage tile(12, 12, QImage::Format_ARGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            tile.setPixelColor(x, y, (x / 6 + y / 6) % 2 ? QColor(255, 64, 0, 255) : QColor(0, 64, 255, 128));
    return tile;
}

void CompareWithGolden(const QImage& overlay, const char* name) {
    const QString path = QDir(QStringLiteral(KELDRA_STAMP_GOLDEN_DIR)).filePath(QString::fromLatin1(name));
    if (std::getenv("KELDRA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(overlay.save(path));
        return;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << path.toStdString();
    golden = golden.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(golden.size(), overlay.size());
    // Each channel within 48 of the golden, and the mean difference small: a
    // moved, missing or recoloured part fails, an antialiased edge does not.
    long total = 0;
    int worst = 0;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x) {
            const Bgra a = PixelAt(overlay, x, y), b = PixelAt(golden, x, y);
            for (int d : {a.b - b.b, a.g - b.g, a.r - b.r, a.a - b.a}) {
                total += std::abs(d);
                worst = std::max(worst, std::abs(d));
            }
        }
    const double mean = static_cast<double>(total) / (overlay.width() * overlay.height() * 4.0);
    EXPECT_LE(worst, 48) << name;
    EXPECT_LT(mean, 0.5) << name;
}

struct StampGolden : ::testing::Test {
    void SetUp() override {
        StamperImageLayer::SetLoader([](const QString&) { return Checker(); });
        stamp.Active = true;
        stamp.SetImage(&image);
    }
    void TearDown() override { StamperImageLayer::SetLoader(nullptr); }

    StamperTextLayer* AddText(const QString& text) {
        auto* t = static_cast<StamperTextLayer*>(stamp.Add(LayerKind::Text));
        t->SetFamily(kFont);
        t->SetText(text);
        return t;
    }

    FakeImage image{QSize(160, 72)};
    StampingInfo stamp;
};

}  // namespace

TEST_F(StampGolden, TextWithStrokeGlowAndShadow) {
    StamperTextLayer* t = AddText(QStringLiteral("Keldra 12"));
    t->SetSize(20);
    t->SetAlignment(StampAlignment::TopLeft);
    t->SetOffset(QPoint(6, 4));
    t->GlowEnabled = true;
    t->SetGlowWidth(6);
    t->DropEnabled = true;
    StamperTextLayer* u = AddText(QStringLiteral("{x}\nline two"));
    u->SetSize(9);
    u->StrokeEnabled = false;
    u->ForeColor = QColor(255, 220, 0);
    u->SetOpacity(80);
    u->SetBold(true);
    CompareWithGolden(stamp.ToBitmap(160, 72), "text.png");
}

TEST_F(StampGolden, GradientRectangleAndTiledImage) {
    auto* i = static_cast<StamperImageLayer*>(stamp.Add(LayerKind::Image));
    i->SetFilename(QStringLiteral(KELDRA_STAMP_FONT));  // the loader draws the checker
    i->Tile = true;
    i->SetSpacingWidth(50);
    i->SetSpacingHeight(25);
    i->SetOpacity(60);
    i->SetOffset(QPoint(5, -3));
    auto* r = static_cast<StamperRectangleLayer*>(stamp.Add(LayerKind::Rectangle));
    r->SetWidth(120);
    r->SetHeight(30);
    r->SetAngle(30);
    r->SetAlignment(StampAlignment::MiddleCenter);
    r->SetEndColor(QColor(0, 0, 128));
    r->SetEndOpacity(20);
    CompareWithGolden(stamp.ToBitmap(160, 72), "rectangle_tiles.png");
}

// The stroke lies outside the glyphs: the text's own translucent fill is not
// covered by it, and just outside the glyph the stroke's colour shows.
TEST_F(StampGolden, StrokeIsOutsideTheGlyphs) {
    StamperTextLayer* t = AddText(QStringLiteral("I"));
    t->SetSize(60);
    t->SetAlignment(StampAlignment::TopLeft);
    t->SetOffset(QPoint(20, 0));
    t->ForeColor = QColor(255, 255, 255);
    t->SetOpacity(50);
    t->StrokeColor = QColor(255, 0, 0);
    t->SetStrokeWidth(4);
    const QImage bits = stamp.ToBitmap(160, 72);
    const QRectF b = t->Bounds();
    const int y = static_cast<int>(b.center().y());
    const Bgra inside = PixelAt(bits, static_cast<int>(b.center().x()), y);
    EXPECT_EQ(inside.a, 127);
    EXPECT_EQ(inside.r, inside.b);  // white at half alpha, no red in it
    const Bgra outside = PixelAt(bits, static_cast<int>(b.left()) - 2, y);
    EXPECT_EQ(outside.a, 255);
    EXPECT_EQ(outside.r, 255);
    EXPECT_EQ(outside.g, 0);
    EXPECT_EQ(PixelAt(bits, static_cast<int>(b.left()) - 6, y).a, 0);  // beyond the stroke's 4 pixels
}
