// The display call's parameters and flags, its missing states, the lock and
// progress around it, and the save settings.
#include <QSignalSpy>
#include <chrono>
#include <thread>

#include "tests/ui/history/history_fixture.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/ColorCorrection/LutManager.h"
#include "ui/history/CacheImageEntry.h"
#include "ui/history/RenderImageEntry.h"

using namespace history_test;
using ColorCorrection::ColorInfo;
using Channel = Quon::DisplayChannel;

namespace {

// The message states draw grey text over black: no colour, and nothing left of the fill.
bool OnlyGrey(const QImage& image) {
    // A blue pixel left from the fill has red 0 and blue 255 and fails at once, while black and
    // any grey pass.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) return false;
        }
    return true;
}

// The channel selections without PRC_CHANNEL_OPAQUE, which is checked separately. Comparing the
// masked flags with a single value also catches a second channel set by mistake.
constexpr int kChannelBits = PRC_CHANNEL_RGB | PRC_CHANNEL_RED | PRC_CHANNEL_RED_INT | PRC_CHANNEL_GREEN |
                             PRC_CHANNEL_GREEN_INT | PRC_CHANNEL_BLUE | PRC_CHANNEL_BLUE_INT |
                             PRC_CHANNEL_ALPHA_INT;

// Adds to the history fixture one cached entry, with a main image at index 0 and a render element
// at index 1, and a ColorInfo. The fixture owns the ColorInfo and the entry gets a raw pointer to
// it, so changes through cc show in the entry's next display or save call.
class DisplayTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_001"), {0, 1}));
        entry = history->Entry(0);
        cc = std::make_unique<ColorInfo>();
        entry->SetCCInfo(cc.get());
    }
    void TearDown() override {
        // The entry is detached while both objects still exist: the base TearDown runs next, and
        // cc is destroyed only with the fixture. The test for null covers a SetUp that did not get
        // as far as the entry.
        if (entry) entry->SetCCInfo(nullptr);
        HistoryTest::TearDown();
    }
    ImageEntry* entry = nullptr;
    std::unique_ptr<ColorInfo> cc;
};

}  // namespace

TEST_F(DisplayTest, ChannelAndOpaqueFlagsFollowTheViewer) {
    // intoB selects which viewer bitmap is passed as the target, and that pointer is all that
    // tells the call which side of a split it draws.
    struct Case {
        Channel channel;
        bool split;
        Quon::SplitType kind;
        bool intoB;
        int channelFlag;
        bool opaque;
    } cases[] = {
        {Channel::Opaque, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_RGB, true},
        {Channel::Checker, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_RGB, false},
        {Channel::Color, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_RGB, false},
        {Channel::Mask, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_ALPHA_INT, true},
        {Channel::Red, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_RED, true},
        {Channel::RedIntensity, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_RED_INT, true},
        {Channel::Green, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_GREEN, true},
        {Channel::GreenIntensity, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_GREEN_INT, true},
        {Channel::Blue, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_BLUE, true},
        {Channel::BlueIntensity, false, Quon::SplitType::Vertical, false, PRC_CHANNEL_BLUE_INT, true},
        // The image drawn on top of a composite keeps its alpha.
        {Channel::Opaque, true, Quon::SplitType::CompositeBA, true, PRC_CHANNEL_RGB, false},
        {Channel::Opaque, true, Quon::SplitType::CompositeBA, false, PRC_CHANNEL_RGB, true},
        {Channel::Opaque, true, Quon::SplitType::CompositeAB, false, PRC_CHANNEL_RGB, false},
        {Channel::Opaque, true, Quon::SplitType::CompositeAB, true, PRC_CHANNEL_RGB, true},
        {Channel::Mask, true, Quon::SplitType::Vertical, true, PRC_CHANNEL_ALPHA_INT, true},
    };
    // Only the composite rows depend on the side: with CompositeBA the B image lies on top and
    // loses the opaque flag while A keeps it, and CompositeAB is the reverse. The viewer state is
    // set anew for each row, so the rows do not depend on their order.
    for (const Case& c : cases) {
        quon->SetDisplayType(c.channel);
        quon->SetSplitType(c.kind);
        quon->SetSplitActive(c.split);
        const int f = entry->DisplayParameters(c.intoB ? &quon->bitmapB : &quon->bitmapA, true, false).flags;
        EXPECT_EQ(f & kChannelBits, c.channelFlag) << int(c.channel) << " " << int(c.kind);
        EXPECT_EQ((f & PRC_CHANNEL_OPAQUE) != 0, c.opaque)
            << int(c.channel) << " " << int(c.kind) << " " << c.intoB;
    }
    // The two bool arguments are reversed from the table's true, false, and both flags are
    // expected together. The mask keeps the channel flags out of the comparison.
    quon->SetSplitActive(false);
    EXPECT_EQ(
        entry->DisplayParameters(&quon->bitmapA, false, true).flags & (PRC_SKIPPOPULATE | PRC_REDUCERECT),
        PRC_SKIPPOPULATE | PRC_REDUCERECT);
}

TEST_F(DisplayTest, ElementRulesLutWeightAndFiltersDuringRender) {
    // Corrections and filters are all switched on at once, so a value missing later is due to the
    // switch or state under test and not to a setting left off. The LUT weight of 0 is the
    // deliberate exception.
    cc->SetMatrixEnabled(true);
    cc->SetGamma(2.2f);
    cc->SetCurvesEnabled(true);
    cc->SetSRGB(true);
    cc->SetContrast(1.5f);
    cc->SetLUTEnabled(true);
    cc->SetLUTWeight(0.0f);
    auto lut = std::make_shared<ColorCorrection::Cube3DLUT>();
    // The ID must not be 0, because a LutID of 0 in the results means that no LUT is applied.
    lut->ID = 321;
    cc->SetLUT3D(lut);
    cc->SetFiltersEnabled(true);
    cc->SetBlurSharpen(0.3f);
    cc->SetBloomWeight(0.4f);
    cc->SetNoiseThresh(0.1f);
    cc->SetFireflyThresh(0.2f);
    cc->SetDofEnabled(true);
    cc->SetGlareWeight(0.5f);
    cc->SetGlareSize(2.0f);

    // A null target is accepted here, since only parameters are computed; ProcessBitmap throws for
    // one.
    ImageEntry::DisplayCall main = entry->DisplayParameters(nullptr, true, false);
    EXPECT_FLOAT_EQ(main.gamma, 2.2f);
    EXPECT_EQ(main.flags & (PRC_CURVES | PRC_SRGB | PRC_SCURVECONTRAST),
              PRC_CURVES | PRC_SRGB | PRC_SCURVECONTRAST);
    EXPECT_EQ(main.LutID, 0) << "a LUT of weight 0 is not displayed";
    EXPECT_EQ(entry->GetSaveSettings(entry->Elements()[0], false, 0).LutID, 321) << "but it is saved";
    EXPECT_TRUE(main.dof.enabled);
    EXPECT_TRUE(main.glare.enabled);
    EXPECT_FLOAT_EQ(main.blurSharpen, 0.3f);

    // A render element under the render-element switches: no gamma, no colour correction.
    Settings().disableGamma_RE = true;
    Settings().disableCC_RE = true;
    // The two switches look at the active element, so element 1 has to be selected first. The
    // assertion on its type keeps the checks below from running against another kind of element.
    quon->SetActiveElement(1);
    ASSERT_EQ(entry->ActiveElement().type, ElementType::RenderElement);
    ImageEntry::DisplayCall re = entry->DisplayParameters(nullptr, true, false);
    EXPECT_FLOAT_EQ(re.gamma, 1.0f);
    EXPECT_EQ(re.flags & (PRC_CURVES | PRC_SRGB | PRC_SCURVECONTRAST), 0);
    EXPECT_FLOAT_EQ(re.blurSharpen, 0.0f);
    EXPECT_FALSE(re.hasMatrix);

    // While rendering with disableFiltersDuringRender: no effects at all.
    quon->SetActiveElement(0);
    // Element 0 is active again, so the render-element switches no longer apply and the missing
    // effects come from the render state alone. The flag is static and has to be reset before the
    // test ends.
    Root::isRendering = true;
    ImageEntry::DisplayCall rendering = entry->DisplayParameters(nullptr, true, false);
    EXPECT_FALSE(rendering.dof.enabled);
    EXPECT_FALSE(rendering.glare.enabled);
    for (float v :
         {rendering.blurSharpen, rendering.bloomWeight, rendering.fireflyThresh, rendering.noiseThresh})
        EXPECT_EQ(v, 0.0f);
    Root::isRendering = false;
    cc->SetLUT3D(nullptr);
}

TEST_F(DisplayTest, ProcessesIntoTheViewersBitmapAndShowsWhatIsMissing) {
    QImage image(entry->Size(), QImage::Format_ARGB32);
    image.fill(Qt::blue);
    EXPECT_GE(entry->ProcessBitmap(&image, true, false), 0);
    // 0.25, 0.5, 0.75 linear at gamma 1: the pipeline's 8-bit result, opaque.
    const QRgb px = image.pixel(3, 2);
    EXPECT_EQ(qAlpha(px), 255);
    // 0.25 x 255 = 63.75, 0.5 x 255 = 127.5 and 0.75 x 255 = 191.25; the tolerance of 1 leaves the
    // rounding open.
    EXPECT_NEAR(qRed(px), 64, 1);
    EXPECT_NEAR(qGreen(px), 128, 1);
    EXPECT_NEAR(qBlue(px), 191, 1);

    EXPECT_THROW(entry->ProcessBitmap(nullptr, true, false), std::invalid_argument);
    // A target too small for the entry is refused rather than scaled or partly filled.
    QImage small(2, 2, QImage::Format_ARGB32);
    EXPECT_THROW(entry->ProcessBitmap(&small, true, false), std::invalid_argument);

    // Its cache file gone: missing, even though the record is still loaded.
    QFile::remove(entry->Elements()[0].filename);
    image.fill(Qt::blue);
    // Missing images are no error: the call returns 0, paints its message over the fill and sets
    // the element's missing flag itself.
    EXPECT_EQ(entry->ProcessBitmap(&image, true, false), 0);
    EXPECT_TRUE(entry->Elements()[0].missing);
    EXPECT_TRUE(OnlyGrey(image));

    // A G-buffer channel of a running render: nothing to show yet.
    Render();
    history->AddLiveEntry(QString(), nullptr, QVariant());
    ImageEntry* live = history->Entry(1);
    // The element is added by hand under a new id for which this test registers no record, which
    // gives the display call a channel without pixels.
    live->Elements().emplace_back(ImageEntry::GetUniqueID(), QStringLiteral("Z-Depth"),
                                  live->GetUniqueFilename(100), ElementType::GBuffer);
    quon->SetActiveElement(1);
    QImage liveImage(live->Size(), QImage::Format_ARGB32);
    liveImage.fill(Qt::blue);
    EXPECT_EQ(live->ProcessBitmap(&liveImage, true, false), 0);
    EXPECT_TRUE(OnlyGrey(liveImage));
    // The selection goes back to 0 before element 1 disappears, and the added element is removed
    // before CloseLive, which then handles only what the render itself produced.
    quon->SetActiveElement(0);
    live->Elements().pop_back();
    live->CloseLive();
}

TEST_F(DisplayTest, ProgressArrivesOnlyThroughTheEventLoop) {
    cc->SetFiltersEnabled(true);
    // A threshold above 0 with filters enabled brings in the denoise phase, which the last
    // progress event has to name.
    cc->SetNoiseThresh(0.5f);
    QSignalSpy spy(&ImageEntry::Events(), &ImageEntryEvents::ProcessingProgress);
    QImage image(entry->Size(), QImage::Format_ARGB32);
    EXPECT_GE(entry->ProcessBitmap(&image, true, false), 0);
    // A spy records at the moment of emission, so a count of 0 means that the emission itself is
    // postponed, not just its delivery to a slot.
    EXPECT_EQ(spy.count(), 0) << "delivered during the call";
    QCoreApplication::processEvents();
    // The number of steps is left open. The assertion also protects the accesses to the first and
    // last event below, which need a list that is not empty.
    ASSERT_GE(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).value<ImageEntry*>(), entry);
    const auto last = spy.last().at(1).value<ImageProcessingEventArgs>();
    EXPECT_EQ(last.Stage, ProcessingPhase::Denoise);
    EXPECT_FLOAT_EQ(last.Progress, 1.0f);
}

TEST_F(DisplayTest, NoRecordIsDeletedWhileADisplayCallHoldsTheLock) {
    CacheImageEntry other(nullptr);
    ASSERT_TRUE(other.InitFromFileSet(WriteSet(QStringLiteral("260101_000000_002"))));
    const int id = other.Elements().front().id;
    // Holding the static mutex puts this thread in the place of a running display call, so Dispose
    // on the other thread has to wait.
    std::unique_lock<std::mutex> held(ImageEntry::locker);
    std::thread disposer([&] { other.Dispose(); });
    // The pause gives the other thread time to reach the lock; without it the depth could be read
    // before Dispose had even started.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A depth other than 0 means the record still exists. This is an EXPECT because leaving the
    // function with a joinable thread would terminate the program.
    EXPECT_NE(GetDepth(id), 0) << "deleted under a running display call";
    // The unlock has to come before the join, or the two threads would wait for each other
    // forever.
    held.unlock();
    disposer.join();
    EXPECT_EQ(GetDepth(id), 0);
}

TEST_F(DisplayTest, SaveSettingsEdgeCases) {
    cc->SetMatrixEnabled(true);
    cc->SetGamma(1.8f);
    cc->SetExposure(1.0f);  // a matrix that is not the identity
    cc->SetCurvesEnabled(true);
    cc->SetLUTEnabled(true);
    cc->SetLUTWeight(0.7f);
    auto lut = std::make_shared<ColorCorrection::Cube3DLUT>();
    lut->ID = 55;
    cc->SetLUT3D(lut);
    cc->SetVignetteEnabled(true);
    cc->SetVignetteIntensity(0.6f);
    cc->SetVignetteFalloff(0.3f);
    cc->SetChromaticAberration(0.2f);
    cc->SetTonemappingEnabled(true);
    cc->SetTonemappingHighlights(0.4f);
    cc->SetIccEnabled(true);
    cc->SetIccTransformId(77);
    cc->SetFiltersEnabled(true);
    cc->SetBlurSharpen(0.1f);
    cc->SetBloomWeight(0.2f);
    cc->SetBloomSize(3.0f);
    cc->SetGlareWeight(0.5f);
    // The weight is 0.5, so the size alone decides that glare is off in the result.
    cc->SetGlareSize(0.0f);
    cc->SetDofEnabled(true);
    cc->SetDefocusAmount(4.0f);
    Settings().disableIccOutput = false;
    const RenderElement& main = entry->Elements()[0];
    const RenderElement& element = entry->Elements()[1];

    ImageSaveSettings s = entry->GetSaveSettings(main, false, 0);
    EXPECT_FLOAT_EQ(s.gamma, 1.8f);
    EXPECT_NE(s.flags & PRC_MATRIX, 0);
    EXPECT_EQ(s.LutID, 55);
    EXPECT_EQ(s.iccTransformId, 77);
    EXPECT_FLOAT_EQ(s.caIntensity, 0.2f);
    EXPECT_FALSE(s.glareSettings.enabled) << "glare of size 0";
    EXPECT_TRUE(s.dofSettings.enabled);

    // The switch affects render elements only: the element's gamma falls to 1 while the main image
    // keeps 1.8.
    Settings().disableGamma_RE = true;
    EXPECT_FLOAT_EQ(entry->GetSaveSettings(element, false, 0).gamma, 1.0f);
    EXPECT_FLOAT_EQ(entry->GetSaveSettings(main, false, 0).gamma, 1.8f);

    // For the main image the third argument, 2.2, now replaces the ColorInfo's 1.8. The element is
    // still under disableGamma_RE and gets -1 where it had 1 before.
    Settings().useMaxGammaForOutput = true;
    EXPECT_FLOAT_EQ(entry->GetSaveSettings(element, false, 0).gamma, -1.0f);
    EXPECT_FLOAT_EQ(entry->GetSaveSettings(main, false, 2.2f).gamma, 2.2f);
    Settings().useMaxGammaForOutput = false;

    // The output switch turns colour correction off, but keeps what the library only reads under a flag.
    Settings().disableCCOutput = true;
    ImageSaveSettings off = entry->GetSaveSettings(main, false, 0);
    EXPECT_EQ(off.flags, 0);
    for (float v :
         {off.vignetteIntensity, off.caIntensity, off.tonemappingHightlights, off.tonemappingShadows,
          off.blurSharpen, off.bloomWeight, off.fireflyThresh, off.noiseThresh})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(off.LutID, 0);
    EXPECT_EQ(off.iccTransformId, 0);
    // s was taken before the switch was set, so its matrix values are the reference for those that
    // must survive.
    EXPECT_EQ(std::vector<float>(off.cm, off.cm + 7), std::vector<float>(s.cm, s.cm + 7));
    EXPECT_FLOAT_EQ(off.LutWeight, 0.7f);
    EXPECT_FLOAT_EQ(off.vignetteFalloff, 0.3f);
    EXPECT_FLOAT_EQ(off.bloomSize, 3.0f);
    EXPECT_FLOAT_EQ(off.dofSettings.amount, 4.0f);
    EXPECT_NE(entry->GetSaveSettings(main, true, 0).flags, 0) << "batch colour correction ignores the switch";
    Settings().disableCCOutput = false;

    // Chromatic aberration is still set to 0.2 but is saved only while the vignette is enabled.
    cc->SetVignetteEnabled(false);
    EXPECT_EQ(entry->GetSaveSettings(main, false, 0).caIntensity, 0.0f);

    // Names: cut at a character boundary, always terminated.
    struct Name {
        QString name;
        QByteArray stored;
    } names[] = {
        {QString(40, QLatin1Char('n')), QByteArray(30, 'n')},
        {QString(29, QLatin1Char('a')) + QStringLiteral("\u00e9\u00e9"), QByteArray(29, 'a')},
        {QStringLiteral("Z-Depth"), QByteArray("Z-Depth")},
    };
    // The stored name has at most 30 bytes, with the terminator at index 30 at the latest. An é
    // takes two bytes in UTF-8, so after 29 letters it would need 31 and is dropped whole, leaving
    // 29.
    for (const Name& n : names) {
        // main refers to the entry's own element, so the name is changed on a copy.
        RenderElement e = main;
        e.name = n.name;
        ImageSaveSettings r = entry->GetSaveSettings(e, false, 0);
        EXPECT_EQ(r.elementName[30], '\0');
        EXPECT_EQ(QByteArray(r.elementName), n.stored) << n.name.toStdString();
    }
    cc->SetLUT3D(nullptr);
}
