// Stamp files (".stp") and scene strings: round trips, the older form, merging,
// values held to the stamper window's ranges, read and write failures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "stamp_fixtures.h"
#include "ui/Helpers.h"
#include "ui/Prompts.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/DefaultStamp.h"
#include "ui/Stamper/StamperImageLayer.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StamperTextLayer.h"
#include "ui/Stamper/StampingInfo.h"

using namespace Keldra2;
using namespace Keldra2::Stamper;
using namespace StampTest;

namespace {

// Each test gets its own temporary folder and a stamp laid out against a 640 x 480 fake image.
// Message prompts go into `shown` instead of opening, so a test can check which messages came up,
// or that none did.
struct StampFiles : ::testing::Test {
    void SetUp() override {
        // The handler captures this fixture, so the prompts have to be reset in TearDown, before
        // `shown` is destroyed.
        CurrentPrompts().show = [this](const QString& text, Prompts::Icon) { shown.append(text); };
        stamp.SetImage(&image);
    }
    void TearDown() override { ResetPrompts(); }

    // Returns the path of a file that is already complete: `f` is closed and flushed when it goes
    // out of scope. The open is checked with EXPECT because ASSERT needs a function that returns
    // void.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Builds a stamp document around ready-made layer elements. With any root but
    // SerializableStamperInfo the layers sit directly under the root and `active` is ignored,
    // because the older form has no place for that flag.
    static QByteArray Document(const QByteArray& layers, const char* root = "SerializableStamperInfo",
                               const char* active = "<Active>true</Active>") {
        QByteArray body = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><") + root +
                          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
        if (QByteArray(root) == "SerializableStamperInfo")
            body += QByteArray(active) + "<Layers>" + layers + "</Layers>";
        else
            body += layers;
        return body + "</" + root + ">";
    }

    // The text goes in unescaped, both as the Name attribute and as the Text element, so pass only
    // characters that XML takes as they are. `extra` adds further elements inside the same layer.
    static QByteArray TextLayer(const QByteArray& text, const QByteArray& extra = {}) {
        return "<StamperLayer xsi:type=\"StamperTextLayer\" Name=\"" + text +
               "\"><Enabled>true</Enabled><Alignment>TopLeft</Alignment><Offset><X>1</X><Y>2</Y></"
               "Offset><Text>" +
               text + "</Text>" + extra + "</StamperLayer>";
    }

    QTemporaryDir dir;
    QStringList shown;
    // Declared before `stamp`, which is given its address: members are destroyed in reverse order,
    // so the image outlives the stamp.
    FakeImage image;
    StampingInfo stamp;
};

}  // namespace

TEST_F(StampFiles, DefaultLayersRoundTripThroughFilesAndScenes) {
    // Add puts each new layer at index 0. After the three calls the image is at 0, the rectangle
    // at 1 and the text at 2, which is the order `check` looks them up in.
    auto* t = static_cast<StamperTextLayer*>(stamp.Add(LayerKind::Text));
    t->SetFamily(kFont);
    // Holds characters that XML must escape, a letter outside ASCII, and braces that have to come
    // back as typed rather than replaced by a value.
    t->SetText(QStringLiteral("Frame {Frame} <&> \"ü\""));
    t->SetSize(16.5f);
    auto* r = static_cast<StamperRectangleLayer*>(stamp.Add(LayerKind::Rectangle));
    r->SetStartColor(QColor(0, 128, 255));
    r->SetAngle(-45);
    auto* i = static_cast<StamperImageLayer*>(stamp.Add(LayerKind::Image));
    i->SetFilename(QStringLiteral("/no/such/tile.png"));
    i->Tile = true;
    i->SetSpacingWidth(25);
    stamp.Active = true;

    const QString path = dir.filePath(QStringLiteral("a.stp"));
    stamp.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The exact bytes matter here: a UTF-8 byte order mark, the declaration, then CRLF line ends.
    EXPECT_TRUE(bytes.startsWith(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SerializableStamperInfo"));
    EXPECT_TRUE(bytes.contains("\r\n      <StartColorXML>0,128,255</StartColorXML>"));
    EXPECT_TRUE(bytes.contains("<StamperLayer xsi:type=\"StamperTextLayer\" Name=\"Frame {Frame} &lt;&amp;"));

    // Run on three loaded copies. A failed ASSERT leaves only this lambda, so the test goes on to
    // the next copy.
    auto check = [&](StampingInfo& loaded) {
        ASSERT_EQ(loaded.Layers.size(), 3u);
        EXPECT_TRUE(loaded.Active);
        auto* lt = dynamic_cast<StamperTextLayer*>(loaded.Layers[2].get());
        ASSERT_NE(lt, nullptr);
        EXPECT_EQ(lt->Text(), t->Text());
        EXPECT_EQ(lt->Name, t->Text());
        EXPECT_EQ(lt->Family(), kFont);
        EXPECT_FLOAT_EQ(lt->Size(), 16.5f);
        // Alignment and offset were not set above, so this shows that a new text layer's own
        // defaults are written and read back too.
        EXPECT_EQ(lt->Alignment(), StampAlignment::BottomRight);
        EXPECT_EQ(lt->Offset(), QPoint(-5, -5));
        EXPECT_EQ(lt->ForeColor, t->ForeColor);
        EXPECT_EQ(lt->StrokeEnabled, t->StrokeEnabled);
        EXPECT_EQ(lt->StrokeWidth(), t->StrokeWidth());
        EXPECT_EQ(lt->GlowColor, t->GlowColor);
        EXPECT_EQ(lt->GlowWidth(), t->GlowWidth());
        EXPECT_EQ(lt->DropDirection(), t->DropDirection());
        EXPECT_EQ(lt->DropOpacity(), t->DropOpacity());
        auto* lr = dynamic_cast<StamperRectangleLayer*>(loaded.Layers[1].get());
        ASSERT_NE(lr, nullptr);
        EXPECT_EQ(lr->StartColor(), QColor(0, 128, 255));
        // White and the width of 500 are likewise the defaults of a new rectangle.
        EXPECT_EQ(lr->EndColor(), QColor(255, 255, 255));
        EXPECT_EQ(lr->Angle(), -45);
        EXPECT_EQ(lr->Width(), 500);
        auto* li = dynamic_cast<StamperImageLayer*>(loaded.Layers[0].get());
        ASSERT_NE(li, nullptr);
        // A file missing on this machine: no image, the name kept for the others.
        EXPECT_EQ(li->Filename(), QStringLiteral("/no/such/tile.png"));
        EXPECT_TRUE(li->LoadedImage().isNull());
        EXPECT_TRUE(li->Tile);
        EXPECT_EQ(li->SpacingWidth(), 25);
        // With no image to measure, the default 100 percent each way is taken as 100 pixels.
        EXPECT_EQ(li->Bounds().size(), QSizeF(100, 100));
    };
    StampingInfo fromFile;
    // False replaces the layers that are there; true, used in the merging test, adds to them.
    ASSERT_TRUE(fromFile.LoadFromFile(path, false));
    check(fromFile);

    const QString scene = stamp.Serialize();
    EXPECT_TRUE(scene.startsWith(QLatin1String("B64")));
    StampingInfo fromScene;
    ASSERT_TRUE(fromScene.LoadFromString(scene));
    check(fromScene);
    // Plain XML, without the prefix, loads too.
    StampingInfo plain;
    // DecodeBase64 is handed the scene with its B64 prefix still on and gives back the XML.
    ASSERT_TRUE(plain.LoadFromString(Helpers::DecodeBase64(scene)));
    check(plain);
    // Neither a good load nor the missing image file may bother the user with a message.
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(StampFiles, MergingAppendsBelowAndTheOlderFormKeepsActive) {
    // Three layers to merge into: the two from the file must land at indices 3 and 4, in file
    // order. Index 0 is the top of the stack, so that is below the existing ones.
    for (int n = 0; n < 3; ++n) stamp.Add(LayerKind::Rectangle);
    const QString two =
        Write(QStringLiteral("two.stp"),
              Document(TextLayer("a") + TextLayer("b"), "SerializableStamperInfo", "<Active>false</Active>"));
    // Set against the file's false, so the check below can tell that a merge also takes over the
    // file's Active flag.
    stamp.Active = true;
    ASSERT_TRUE(stamp.LoadFromFile(two, true));
    ASSERT_EQ(stamp.Layers.size(), 5u);
    EXPECT_EQ(static_cast<StamperTextLayer*>(stamp.Layers[3].get())->Text(), QStringLiteral("a"));
    EXPECT_EQ(static_cast<StamperTextLayer*>(stamp.Layers[4].get())->Text(), QStringLiteral("b"));
    EXPECT_EQ(stamp.Layers[3]->Offset(), QPoint(1, 2));
    // A merged layer must belong to the stamp that received it, not to anything used while
    // reading.
    EXPECT_EQ(stamp.Layers[3]->Owner(), &stamp);
    EXPECT_FALSE(stamp.Active);

    const QString legacy =
        Write(QStringLiteral("old.stp"), Document(TextLayer("old"), "ArrayOfStamperLayer"));
    // Switched back on, since the merge turned it off. The older form says nothing about Active,
    // so the value set here has to survive the load.
    stamp.Active = true;
    ASSERT_TRUE(stamp.LoadFromFile(legacy, false));
    // The five layers are gone: without merging, the file's single layer replaces them.
    ASSERT_EQ(stamp.Layers.size(), 1u);
    EXPECT_EQ(stamp.GetTextLayerText(0), QStringLiteral("old"));
    EXPECT_TRUE(stamp.Active);
    ASSERT_TRUE(stamp.LoadFromString(QString::fromUtf8(Document(TextLayer("s"), "ArrayOfStamperLayer"))));
    EXPECT_EQ(stamp.GetTextLayerText(0), QStringLiteral("s"));
}

TEST_F(StampFiles, ValuesAreHeldToTheWindowsRanges) {
    // Numbers outside a range are moved to its nearest end, so 1e30 becomes a size of 500 and an
    // opacity of -5 becomes 0. Colours that are not three numbers, such as "red" or "1,2", turn
    // black.
    const QByteArray huge =
        "<Size>1e30</Size><ForeColorXML>red</ForeColorXML><Opacity>1000</Opacity><StrokeWidth>2000000000</"
        "StrokeWidth>"
        "<GlowEnabled>true</GlowEnabled><GlowWidth>999999</GlowWidth><GlowOpacity>-5</GlowOpacity>"
        "<DropDistance>100000</DropDistance><DropDirection>-2000000000</DropDirection><DropColorXML>1,2</"
        "DropColorXML>";
    // Name, Enabled and Alignment are left out, and the layer still loads. The colour's 300 is
    // over 255, which makes the whole colour black instead of capping the one channel.
    const QByteArray rect =
        "<StamperLayer xsi:type=\"StamperRectangleLayer\"><Offset><X>99999999</X><Y>-99999999</Y></Offset>"
        "<StartColorXML>0,300,0</StartColorXML><StartOpacity>101</StartOpacity><Width>2000000000</Width>"
        "<Height>0</Height><Angle>123456</Angle></StamperLayer>";
    // An aspect of 0 or NaN cannot be used as a ratio and falls back to 1. The percentages are
    // held to 1 to 1000, the spacings to 0 to 1000.
    const QByteArray img =
        "<StamperLayer "
        "xsi:type=\"StamperImageLayer\"><Aspect>0</Aspect><WidthP>100000</WidthP><HeightP>-3</HeightP>"
        "<SpacingAspect>NaN</SpacingAspect><SpacingWidth>5000</SpacingWidth><SpacingHeight>-1</SpacingHeight>"
        "</StamperLayer>";
    ASSERT_TRUE(stamp.LoadFromString(QString::fromUtf8(Document(TextLayer("t", huge) + rect + img))));
    ASSERT_EQ(stamp.Layers.size(), 3u);
    // Loading keeps document order, unlike Add, which would have turned the three layers round.
    auto* t = static_cast<StamperTextLayer*>(stamp.Layers[0].get());
    EXPECT_FLOAT_EQ(t->Size(), 500.0f);
    EXPECT_EQ(t->ForeColor, QColor(0, 0, 0));
    EXPECT_EQ(t->DropColor, QColor(0, 0, 0));
    EXPECT_EQ(t->Opacity(), 100);
    EXPECT_EQ(t->StrokeWidth(), 100);
    EXPECT_EQ(t->GlowWidth(), 100);
    EXPECT_EQ(t->GlowOpacity(), 0);
    EXPECT_EQ(t->DropDistance(), 100);
    // The direction is cut off at the limit, not wrapped into a single turn.
    EXPECT_EQ(t->DropDirection(), -9999);
    auto* r = static_cast<StamperRectangleLayer*>(stamp.Layers[1].get());
    EXPECT_EQ(r->Offset(), QPoint(9999, -9999));
    EXPECT_EQ(r->StartColor(), QColor(0, 0, 0));
    EXPECT_EQ(r->StartOpacity(), 100);
    EXPECT_EQ(r->Width(), 9999);
    EXPECT_EQ(r->Height(), 1);
    EXPECT_EQ(r->Angle(), 9999);
    auto* i = static_cast<StamperImageLayer*>(stamp.Layers[2].get());
    EXPECT_FLOAT_EQ(i->Aspect(), 1.0f);
    EXPECT_FLOAT_EQ(i->SpacingAspect(), 1.0f);
    EXPECT_EQ(i->WidthP(), 1000);
    EXPECT_EQ(i->HeightP(), 1);
    EXPECT_EQ(i->SpacingWidth(), 1000);
    EXPECT_EQ(i->SpacingHeight(), 0);
    // The largest stamp such a file can ask for still draws at once.
    stamp.Active = true;
    t->SetText(QStringLiteral("WWWWWWWW"));
    EXPECT_FALSE(stamp.MakeOverlay(640, 480).IsNull());
}

TEST_F(StampFiles, BadTextLeavesTheStampAsItWas) {
    // One layer to lose: a load that cleared the stamp before it had parsed the text would show up
    // in the count below.
    stamp.Add(LayerKind::Text);
    // The texts fail at different points, among them no content at all, no XML, a foreign root, a
    // flag that is not a boolean and a prefix followed by characters outside the base64 alphabet.
    const char* bad[] = {
        "",
        "not xml at all",
        "<?xml version=\"1.0\"?><Other/>",
        "<SerializableStamperInfo><Layers><StamperLayer "
        "xsi:type=\"Mystery\"/></Layers></SerializableStamperInfo>",
        "<SerializableStamperInfo><Active>maybe</Active></SerializableStamperInfo>",
        "<SerializableStamperInfo><Layers><StamperLayer xsi:type=\"StamperTextLayer\"><Opacity>9999999999999"
        "</Opacity></StamperLayer></Layers></SerializableStamperInfo>",
        "B64!!!!",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(stamp.LoadFromString(QString::fromUtf8(text))) << text;
        const QString path = Write(QStringLiteral("bad.stp"), QByteArray(text));
        // Emptied for each text, so the comparison below asks for exactly one message, and from
        // the file load alone.
        shown.clear();
        EXPECT_FALSE(stamp.LoadFromFile(path, false)) << text;
        EXPECT_EQ(shown, QStringList{QStringLiteral("Error: The selected file is not a valid stamp file.")});
        EXPECT_EQ(stamp.Layers.size(), 1u);
    }
}

TEST_F(StampFiles, ReadAndWriteFailuresAreReported) {
    // Unlike bad contents, which give a message and false, a path that cannot be read or written
    // throws and shows nothing, as the last line of the test checks.
    EXPECT_THROW(stamp.LoadFromFile(dir.filePath(QStringLiteral("missing.stp")), false), std::runtime_error);
    EXPECT_THROW(stamp.LoadFromFile(dir.path(), false), std::runtime_error);  // a folder
    EXPECT_THROW(stamp.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/a.stp"))), std::runtime_error);

    // A failed save keeps the file that was there.
    const QString path = Write(QStringLiteral("keep.stp"), QByteArray("old contents"));
    // Takes write permission from the folder only. The old file itself stays writable, but no new
    // file can be made beside it.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // A user such as root can write in spite of the permissions. The save would then succeed, so
    // the check is skipped.
    if (!QFileInfo(dir.path()).isWritable()) {
        EXPECT_THROW(stamp.SaveToFile(path), std::runtime_error);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old contents"));
    }
    // Write permission has to come back, or QTemporaryDir could not delete the folder's contents
    // at the end.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(StampFiles, SceneSlotAndDefaultStamp) {
    Root::SetSettings(std::make_unique<SettingsClass>());
    SettingsClass& settings = *Root::Settings();
    Root root;
    // The global stamp is shared by the whole process, so it is cleared here and again at the end
    // to keep tests from affecting each other.
    StampingInfo& global = StampingInfo::Global();
    global.Clear();
    global.Add(LayerKind::Text);
    // With both settings off, nothing goes into the scene.
    settings.saveStampingInScene = false;
    settings.outputBackburnerRenders = false;
    EXPECT_EQ(root.GetCurrentStamperString(), QString());
    settings.outputBackburnerRenders = true;  // network jobs always carry the stamp
    const QString scene = root.GetCurrentStamperString();
    EXPECT_EQ(scene, global.Serialize());

    global.Clear();
    root.SetCurrentStamperString(scene);
    EXPECT_EQ(global.Layers.size(), 1u);
    // A damaged scene string leaves the current layer in place, and without a message.
    root.SetCurrentStamperString(QStringLiteral("B64garbage"));
    EXPECT_EQ(global.Layers.size(), 1u);

    // The default stamp is switched on even when it was saved off.
    global.Active = false;
    const QString path = dir.filePath(QStringLiteral("default.stp"));
    global.SaveToFile(path);
    settings.useDefaultStamp = true;
    settings.defaultStampPath = path;
    StampingInfo started;
    LoadDefaultStamp(started, settings);
    EXPECT_TRUE(started.Active);
    EXPECT_EQ(started.Layers.size(), 1u);
    // `started` is still active from the load before. A missing default file must switch it off,
    // and without letting out the exception that LoadFromFile throws for such a path.
    settings.defaultStampPath = dir.filePath(QStringLiteral("gone.stp"));
    LoadDefaultStamp(started, settings);
    EXPECT_FALSE(started.Active);
    EXPECT_TRUE(shown.isEmpty());
    global.Clear();
    Root::Reset();
}
