// Resolving text variables: image keys, system keys, renderer properties in
// one batch, MAXScript expressions, and what bad text cannot do.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <memory>

#include "engine/exports.h"
#include "engine/host/script_runner.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/fp_value.h"
#include "stamp_fixtures.h"
#include "ui/Root.h"
#include "ui/Stamper/StamperTextLayer.h"
#include "ui/Stamper/StampingInfo.h"

using namespace Keldra2;
using namespace Keldra2::Stamper;
using namespace StampTest;

namespace {

struct StampVariables : ::testing::Test {
    void SetUp() override {
        image.values = {{QStringLiteral("Frame"), QStringLiteral("12")},
                        {QStringLiteral("Width"), QStringLiteral("640")},
                        {QStringLiteral("Height"), QStringLiteral("480")}};
        stamp.Active = true;
        stamp.SetImage(&image);
        text = static_cast<StamperTextLayer*>(stamp.Add(LayerKind::Text));
    }
    void TearDown() override { SetScriptRunner(nullptr); }

    QString Resolve(const QString& t) {
        text->SetText(t);
        return text->DisplayText();
    }

    FakeImage image;
    StampingInfo stamp;
    StamperTextLayer* text = nullptr;
};

}  // namespace

TEST_F(StampVariables, ImageSystemAndUnknownKeys) {
    struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"{Frame}/{Width}x{Height}", "12/640x480"},
        {"{frame}", "Unknown"},  // keys are exact case
        {"plain text", "plain text"},
        {"{a}{b}", "UnknownUnknown"},
        {"{a{b}", "Unknown"},  // one variable, named a{b
        {"{Frame} and {Frame}", "12 and 12"},
        {"{CPUNumCores}", ""},  // a system key, without the machine's facts in this test
        {"{Depth}", ""},        // an image key the image has no value for
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

TEST_F(StampVariables, InactiveStampResolvesOnlyWhenForced) {
    text->SetText(QStringLiteral("{Frame}"));
    stamp.Active = false;
    image.values[QStringLiteral("Frame")] = QStringLiteral("13");
    stamp.RequestResolve();
    EXPECT_EQ(text->DisplayText(), QStringLiteral("12"));
    stamp.RequestResolve(true);
    EXPECT_EQ(text->DisplayText(), QStringLiteral("13"));
}

TEST_F(StampVariables, RendererPropertiesAreFetchedOnceInOneBatch) {
    image.properties = {QStringLiteral("samples"), QStringLiteral("motionBlur"), QStringLiteral("Frame")};
    image.rendererValues = {QString(), QString(), QString()};
    int fetches = 0;
    QList<int> asked;
    SetScriptRunner([&](const std::wstring& script, bool, FPValue*) {
        EXPECT_EQ(script, L"Keldra2Rol.ResolveStamperParameters()");
        ++fetches;
        asked = image.requested;
        EXPECT_TRUE(image.requesting);
        const QStringList fetched = {QStringLiteral("8"), QStringLiteral("true"), QStringLiteral("")};
        for (int p : image.requested) image.rendererValues[p] = fetched[p];
        return true;
    });
    auto* second = static_cast<StamperTextLayer*>(stamp.Add(LayerKind::Text));
    second->SetText(QStringLiteral("mb {motionBlur}"));
    text->SetText(QStringLiteral("{samples} samples, {Frame}"));
    EXPECT_EQ(second->DisplayText(), QStringLiteral("mb on"));
    // A property the script leaves empty is removed from the text.
    EXPECT_EQ(text->DisplayText(), QStringLiteral("8 samples, "));
    EXPECT_FALSE(image.requesting);
    EXPECT_EQ(image.rendererValues[1], QStringLiteral("on"));

    // Fetched values stay with the image: only the empty one is asked again.
    fetches = 0;
    stamp.RequestResolve();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(asked, QList<int>{2});
    EXPECT_EQ(second->DisplayText(), QStringLiteral("mb on"));

    // An image no render made resolves such names through its own keys.
    FakeImage file;
    file.values[QStringLiteral("Frame")] = QStringLiteral("7");
    stamp.SetImage(&file);
    fetches = 0;
    EXPECT_EQ(text->DisplayText(), QStringLiteral("Unknown samples, 7"));
    EXPECT_EQ(fetches, 0);
}

TEST_F(StampVariables, ExpressionsGoThroughTheImage) {
    SetScriptRunner(nullptr);
    EXPECT_EQ(Resolve(QStringLiteral("{%1+1}")), QStringLiteral("2"));
    EXPECT_EQ(Resolve(QStringLiteral("{%1 < 2}")), QStringLiteral("on"));
    EXPECT_EQ(Resolve(QStringLiteral("{%undefinedThing.property}")), QStringLiteral("Unknown"));
}

// Text from stamp files and scenes that tries to act on the host: each ends
// promptly with "Unknown" or a bounded value, and the host's state stays.
TEST_F(StampVariables, HostileExpressionsChangeNothing) {
    SetScriptRunner(nullptr);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"global stampVictim = 5", true, nullptr));
    const char* hostile[] = {
        "{%stampVictim = 7}",
        "{%global stampVictim2 = 1}",
        "{%::stampVictim += 1}",
        "{%saveMaxFile \"/tmp/stamp-hostile.max\"}",
        "{%resetMaxFile()}",
        "{%\") + (stampVictim = 9) + (\"}",
        "{%\\\") + (stampVictim = 9) + (\\\"}",
        "{%\\\\\") stampVictim = 9 (\\\\\"}",
        "{%1) ; stampVictim = 9 ; (1}",
        "{%execute \"stampVictim = 9\"}",
        "{%while true do ()}",
        "{%(s = \"a\"; while true do s += s)}",
    };
    QFile::remove(QStringLiteral("/tmp/stamp-hostile.max"));
    QElapsedTimer timer;
    timer.start();
    for (const char* t : hostile) {
        const QString shown = Resolve(QString::fromUtf8(t));
        EXPECT_LE(shown.size(), 1024) << t;
        FPValue v;
        ASSERT_TRUE(ExecuteMAXScriptScript(L"stampVictim", true, &v));
        EXPECT_EQ(v.AsInt(), 5) << t;
    }
    // What never ends or grows without end gives "Unknown".
    EXPECT_EQ(Resolve(QStringLiteral("{%while true do ()}")), QStringLiteral("Unknown"));
    EXPECT_EQ(Resolve(QStringLiteral("{%(s = \"a\"; while true do s += s)}")), QStringLiteral("Unknown"));
    FPValue defined;
    ASSERT_TRUE(ExecuteMAXScriptScript(L"stampVictim2 == undefined", true, &defined));
    EXPECT_TRUE(defined.AsBool());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/stamp-hostile.max")));
    EXPECT_LT(timer.elapsed(), 20000);
}
