// The stamp burnt into saved files: its overlay handed to the library's save
// and PSD export, read back with OpenImageIO and psd-tools.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "engine/exports.h"
#include "stamp_fixtures.h"
#include "tests/common/run_command.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StampingInfo.h"

using namespace Keldra2;
using namespace Keldra2::Stamper;
using namespace StampTest;

namespace {

// A solid red rectangle is laid over an all-black picture, so a red pixel in an exported file can
// only have come from the stamp. The fixture loads the picture into the library under one id, and
// the settings name that id, which is how an export finds its source. Each test then asks the
// stamp for an overlay of the picture's size, takes the pixels for the element "Main" and passes
// their address and stride to the export. The result is judged from the written file alone.
constexpr int kW = 64, kH = 32;

// Every stage of the pipeline off.
ImageSaveSettings Neutral(int id) {
    // The braces zero the whole record. That also terminates elementName, since strncpy is told to
    // leave its last byte alone.
    ImageSaveSettings s{};
    s.id = id;
    std::strncpy(s.elementName, "Main", sizeof s.elementName - 1);
    s.gamma = 1.0f;
    s.cm[0] = s.cm[2] = s.cm[4] = 1.0f;
    s.LutWeight = 1.0f;
    s.iccWeight = 1.0f;
    s.sCurveContrast = 1.0f;
    return s;
}

struct StampSave : ::testing::Test {
    void SetUp() override {
        // A black image of its own record, made from a file as the history makes them.
        QImage black(kW, kH, QImage::Format_RGB32);
        black.fill(Qt::black);
        const QString png = dir.filePath(QStringLiteral("black.png"));
        ASSERT_TRUE(black.save(png));
        // toWCharArray writes no terminator, so the zero fill supplies it. The path must stay
        // under 512 characters.
        std::vector<wchar_t> name(512, 0);
        png.toWCharArray(name.data());
        int w = 0, h = 0, depth = 0;
        float gamma = 0;
        char full[512] = {};
        const QByteArray cache = dir.filePath(QStringLiteral("black.quon")).toUtf8();
        ASSERT_EQ(::LoadFromFile(kId, cache.constData(), w, h, depth, gamma,
                                 reinterpret_cast<char*>(name.data()), full, true),
                  1);
        ASSERT_EQ(w, kW);

        image.size = QSize(kW, kH);
        // The stamp gets the member's address. image is declared before stamp and so is destroyed
        // after it.
        stamp.SetImage(&image);
        stamp.Active = true;
        auto* r = static_cast<StamperRectangleLayer*>(stamp.Add(LayerKind::Rectangle));
        r->SetAlignment(StampAlignment::TopLeft);
        // With a size of 20 by 10 the stamp covers x 4 to 23 and y 2 to 11.
        r->SetOffset(QPoint(4, 2));
        r->SetWidth(20);
        r->SetHeight(10);
        r->SetStartColor(QColor(255, 0, 0));
        // Equal colours at both ends keep the gradient flat, so the sampled point need not allow
        // for a blend.
        r->SetEndColor(QColor(255, 0, 0));
        r->SetEndOpacity(100);
    }
    // Both tests load under the same id, so the record has to go between them.
    void TearDown() override { KeldraDeleteImage(kId); }

    static constexpr int kId = 4242;
    QTemporaryDir dir;
    FakeImage image;
    StampingInfo stamp;
};

}  // namespace

TEST_F(StampSave, SavedImageCarriesTheStamp) {
    const StampOverlay overlay = stamp.MakeOverlay(kW, kH);
    const StampOverlay::Pixels px = overlay.ForElement(kW, kH, QStringLiteral("Main"));
    ASSERT_NE(px.firstPixel, nullptr);
    const ImageSaveSettings s = Neutral(kId);
    const QByteArray file = dir.filePath(QStringLiteral("stamped.png")).toUtf8();
    ASSERT_EQ(SaveToFile(&s, px.firstPixel, px.stride, true, file.constData()), 1);

    auto in = OIIO::ImageInput::open(file.toStdString());
    ASSERT_TRUE(in);
    const OIIO::ImageSpec spec = in->spec();
    ASSERT_EQ(spec.width, kW);
    ASSERT_EQ(spec.height, kH);
    // Sized by the file's own channel count, as a PNG may hold three or four.
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * static_cast<size_t>(spec.nchannels));
    ASSERT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data()));
    in->close();
    // With three channels, (10, 6) starts at (6 * 64 + 10) * 3 = 1182.
    auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * kW + x) * spec.nchannels]; };
    EXPECT_EQ(at(10, 6)[0], 255);  // inside the stamp: red
    EXPECT_EQ(at(10, 6)[1], 0);
    EXPECT_EQ(at(40, 20)[0], 0);  // outside: the black image
    EXPECT_EQ(at(3, 6)[0], 0);    // just left of it
}

TEST_F(StampSave, PsdTopLayerIsTheStamp) {
    const StampOverlay overlay = stamp.MakeOverlay(kW, kH);
    const StampOverlay::Pixels px = overlay.ForElement(kW, kH, QStringLiteral("Main"));
    const ImageSaveSettings s = Neutral(kId);
    const QString file = dir.filePath(QStringLiteral("stamped.psd"));
    std::vector<wchar_t> wide(static_cast<size_t>(file.size()) + 1, 0);
    file.toWCharArray(wide.data());
    ASSERT_EQ(SaveToPsd(&s, 1, false, px.firstPixel, px.stride, true, wide.data()), 1);
    const std::string script = std::string(KELDRA_STAMP_TEST_DIR) + "/check_stamper_layer.py";
    // The trailing numbers repeat the point and the red checked in the PNG.
    const keldra_test::CommandResult run =
        keldra_test::RunCommand("/usr/bin/python3 " + keldra_test::ShellQuote(script) + " " +
                                keldra_test::ShellQuote(file.toStdString()) + " 10 6 255 0 0");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "OK\n");
}
