// Saving entries: every element at once with unique, safe names, the automatic
// save after a render by folder mode, prefix or suffix and frame, and the PSD
// of an entry; names and paths that do not fit are errors, never cut.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "platform/maxscript/listener.h"
#include "platform/sdk/render.h"
#include "tests/common/run_command.h"
#include "tests/ui/history/history_fixture.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StampingInfo.h"

using namespace history_test;

namespace {

// Adds to the base fixture an output folder, a ready entry to save, and the host's report of where
// its render goes. The output folder lies inside the history folder, so the base TearDown removes
// it along with the rest.
class SaveTest : public HistoryTest {
protected:
    // A closed render of the main image and two render elements.
    ImageEntry* Entry() {
        // Meant to be called once on an empty history, because it returns entry 0. CloseLive
        // completes the entry before a test saves it.
        Render(2);
        history->AddLiveEntry(QStringLiteral("scene.max"), nullptr, QVariant());
        ImageEntry* e = history->Entry(0);
        e->CloseLive();
        return e;
    }
    QString Out(const QString& name) const { return QDir(out).filePath(name); }
    void SetUp() override {
        // The base comes first, since it sets the folder that the output path is built from.
        HistoryTest::SetUp();
        out = folder + QStringLiteral("/out");
        QDir().mkpath(out);
    }
    void TearDown() override {
        // The host's render settings outlive the test, so the output name and time type are put
        // back before the next one starts.
        BitmapInfo& bi = ip->GetRendFileBI();
        bi.SetName(L"");
        ip->SetRendTimeType(REND_TIMESINGLE);
        HistoryTest::TearDown();
    }
    // The render output the host reports after a render.
    void Output(const QString& file, int timeType = REND_TIMESINGLE, int base = 0) {
        // An empty name stands for a render without an output file.
        ip->GetRendFileBI().SetName(file.toStdWString().c_str());
        ip->SetRendTimeType(timeType);
        ip->SetRendFileNumberBase(base);
    }
    QStringList OutFiles(const QString& sub = QString()) const {
        // Takes a whole path, not a name below the output folder; without one it lists the output
        // folder.
        return QDir(sub.isEmpty() ? out : sub).entryList(QDir::Files, QDir::Name);
    }
    QString out;
};

}  // namespace

TEST(ElementNames, UniqueAndSafeForFileNames) {
    const struct {
        QStringList in, out;
    } unique[] = {
        {{}, {}},
        {{"a", "b"}, {"a", "b"}},
        {{"a", "a", "a"}, {"a", "a_2", "a_3"}},
        {{"a", "a_2", "a"}, {"a", "a_2", "a_3"}},  // the first free number
    };
    // Order and length of the list are kept. In the last row "a_2" is already taken by a name of
    // its own, so the second "a" becomes "a_3".
    for (const auto& c : unique)
        EXPECT_EQ(ImageEntry::GetUniqueElementNames(c.in), c.out) << c.in.join(",").toStdString();
    const struct {
        const char16_t* in;
        const char16_t* out;
    } safe[] = {
        {u"Diffuse pass", u"Diffuse pass"},
        {u"a/b\\c", u"a_b_c"},
        {u"../../etc", u"____etc"},
        {u"...", u"_."},
        {u"tab\there\nnew\x7f", u"tab_here_new_"},
        {u"t\u00eate", u"t\u00eate"},
    };
    // Each pair of dots, each separator and each control character becomes one underscore.
    // "../../etc" turns into four underscores and "etc", and "..." into one underscore and the dot
    // left over. Spaces and accented letters stay.
    for (const auto& c : safe)
        EXPECT_EQ(ImageEntry::SafeFileNamePart(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

TEST_F(SaveTest, AllElementsUnderUniqueSafeNamesAndTheFirstFailureStops) {
    ImageEntry* e = Entry();
    ASSERT_EQ(e->Elements().size(), 3u);
    // Both elements get the same name, one that would lead out of the folder. "../up" becomes
    // "__up", and the second one "__up_2".
    e->Elements()[1].name = QStringLiteral("../up");
    e->Elements()[2].name = QStringLiteral("../up");
    const QString main = ImageEntry::SafeFileNamePart(e->Elements()[0].name);
    auto paths = e->SaveAllElements(Out(QStringLiteral("shot.exr")), 0.0f, true, QStringLiteral("_0007"));
    ASSERT_TRUE(paths.has_value());
    // The parts are joined as base name, element name, the suffix passed in and then the
    // extension, in the order of the elements.
    const QStringList want = {Out(QStringLiteral("shot_") + main + QStringLiteral("_0007.exr")),
                              Out(QStringLiteral("shot___up_0007.exr")),
                              Out(QStringLiteral("shot___up_2_0007.exr"))};
    EXPECT_EQ(*paths, want);
    for (const QString& p : want) EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    EXPECT_EQ(OutFiles().size(), 3) << "nothing outside the folder, no temporary files";
    // The name override must be empty again after saving; the failing call below has to leave it
    // empty too.
    EXPECT_TRUE(e->overrideElementName.isEmpty());

    // G-buffer channels stay out when the settings say so.
    e->Elements()[2].type = ElementType::GBuffer;
    Settings().ignoreGBufferForOutput = true;
    paths = e->SaveAllElements(Out(QStringLiteral("g.png")), 0.0f, true, QString());
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->size(), 2);

    // A folder that is not there: null, and nothing after the failing element.
    the_listener->Clear();
    // The missing folders are not created for the caller.
    EXPECT_FALSE(e->SaveAllElements(Out(QStringLiteral("no/such/x.png")), 0.0f, true, QString()).has_value());
    EXPECT_TRUE(e->overrideElementName.isEmpty());
    EXPECT_NE(the_listener->Text().find(L"could not save"), std::wstring::npos) << "the Listener hears of it";
}

// The after-render save by folder mode, prefix or suffix, frame and element count.
TEST_F(SaveTest, AfterRenderFolderModesPrefixSuffixAndFrame) {
    ImageEntry* e = Entry();
    // The frame is added to the number base: 10 + 3 gives 0013 and 0 + 3 gives 0003. A
    // single-frame render gets no number.
    e->SetFrame(3);
    const QString perm = folder + QStringLiteral("/perm"), blocked = folder + QStringLiteral("/file");
    // A plain file where a folder would have to be. No folder can be made below it, and the save
    // is then expected in the output's own folder.
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString main = ImageEntry::SafeFileNamePart(e->Elements()[0].name);
    const struct Case {
        const char* what;
        // 1 saves beside the output, 2 in a sub-folder of it, 3 in the permanent folder.
        int mode;
        QString permFolder;
        // 1 puts the text before the base name, 2 behind it: "K_beauty" and "beauty_K".
        int affixMode;
        // Made harmless like an element name: "/../K" ends up as three underscores and "K".
        QString affix;
        int timeType;
        int base;
        // With a single element the file keeps the plain name; with several, each file also
        // carries its element's name.
        bool oneElement;
        QString folderSeen;  // "" for the output's own folder
        QString fileSeen;
    } cases[] = {
        {"mode 1, suffix, single frame", 1, {}, 2, "_K", REND_TIMESINGLE, 0, true, {}, "beauty_K.exr"},
        {"prefix and frame base", 1, {}, 1, "K_", REND_TIMERANGE, 10, true, {}, "K_beauty0013.exr"},
        {"sub-folder made", 2, {}, 2, "_K", REND_TIMESINGLE, 0, true, "sub", "beauty_K.exr"},
        {"permanent folder made", 3, perm, 2, "_K", REND_TIMESINGLE, 0, true, perm, "beauty_K.exr"},
        {"permanent folder impossible",
         3,
         blocked + "/x",
         2,
         "_K",
         REND_TIMESINGLE,
         0,
         true,
         {},
         "beauty_K.exr"},
        {"a suffix with separators stays in the folder",
         1,
         {},
         2,
         "/../K",
         REND_TIMESINGLE,
         0,
         true,
         {},
         "beauty___K.exr"},
        {"every element with the frame after its name",
         1,
         {},
         2,
         "_K",
         REND_TIMEPICKUP,
         0,
         false,
         {},
         "beauty_K_" + main + "0003.exr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty output folder and no permanent folder. Files of the case
        // before cannot be counted, and the permanent folder has to be made by the save itself.
        QDir(out).removeRecursively();
        QDir(perm).removeRecursively();
        QDir().mkpath(out);
        Settings().outputFolderMode = c.mode;
        Settings().outputSubFolder = QStringLiteral("sub");
        Settings().outputPermFolder = c.permFolder;
        Settings().outputPrefixSuffixMode = c.affixMode;
        Settings().outputPrefixSuffix = c.affix;
        Output(Out(QStringLiteral("beauty.exr")), c.timeType, c.base);
        // The list is copied before it is cut to the main image and put back after the save,
        // because the cases share one entry.
        std::vector<RenderElement> all = e->Elements();
        if (c.oneElement) e->Elements().resize(1);
        e->SaveToFileAfterRender();
        e->Elements() = all;
        const QString where = c.folderSeen.isEmpty()  ? out
                              : c.folderSeen == "sub" ? Out("sub")
                                                      : c.folderSeen;
        const QStringList files = OutFiles(where);
        ASSERT_FALSE(files.isEmpty()) << where.toStdString();
        EXPECT_TRUE(files.contains(c.fileSeen)) << files.join(",").toStdString();
        EXPECT_EQ(files.size(), c.oneElement ? 1 : 3) << files.join(",").toStdString();
    }
    // No output folder, or no output at all: nothing saved anywhere.
    QDir(out).removeRecursively();
    // This folder never existed. Unlike the sub-folder and the permanent folder, the output's own
    // folder is not created.
    Output(folder + QStringLiteral("/gone/beauty.exr"));
    e->SaveToFileAfterRender();
    Output(QString());
    e->SaveToFileAfterRender();
    EXPECT_FALSE(QDir(folder + QStringLiteral("/gone")).exists());
    // An empty output name could turn into a relative path, so the working directory is searched
    // as well. The suffix "_K" is still set from the last case.
    EXPECT_TRUE(QDir::current().entryList({QStringLiteral("*_K*")}, QDir::Files).isEmpty());
}

// A path the file system would refuse is an error before anything is written.
TEST_F(SaveTest, PathsThatDoNotFitAreErrors) {
    ImageEntry* e = Entry();
    the_listener->Clear();
    // 256 letters and ".png" make 260 characters, more than the 255 bytes that common file systems
    // allow for one name.
    const QString longName = Out(QString(256, u'n') + QStringLiteral(".png"));
    EXPECT_FALSE(e->SaveToFile(longName, 0.0f));
    EXPECT_NE(the_listener->Text().find(L"too long"), std::wstring::npos);
    EXPECT_FALSE(e->SaveToPsd(Out(QString(300, u'p') + QStringLiteral(".psd"))));
    // The suffix would fit alone; only joined does the name become too long: 6 for "beauty", 250
    // and 4 for ".exr" make 260.
    Settings().outputPrefixSuffix = QString(250, u's');
    Output(Out(QStringLiteral("beauty.exr")));
    e->Elements().resize(1);
    e->SaveToFileAfterRender();
    // None of the three attempts may leave a file, not even a shortened or partial one.
    EXPECT_TRUE(OutFiles().isEmpty());
}

TEST_F(SaveTest, PsdOfAllElementsOrTheActiveOne) {
    ImageEntry* e = Entry();
    // Has a separate script read the saved file, so the writer is not checked by its own code. The
    // script is found relative to this source file, and both paths are quoted because they pass
    // through a shell.
    auto layers = [&](const QString& file) {
        const std::string script = QFileInfo(QStringLiteral(__FILE__))
                                       .dir()
                                       .filePath(QStringLiteral("../../engine/save/psd_layers.py"))
                                       .toStdString();
        const auto r = keldra_test::RunCommand("/usr/bin/python3 " + keldra_test::ShellQuote(script) + " " +
                                               keldra_test::ShellQuote(file.toStdString()) + " 0 0");
        return QString::fromStdString(r.out);
    };
    Settings().IncludeAllElementsInPsd = true;
    ASSERT_TRUE(e->SaveToPsd(Out(QStringLiteral("all.psd"))));
    const QString all = layers(Out(QStringLiteral("all.psd")));
    // Three layers are the main image and the two render elements.
    EXPECT_TRUE(all.startsWith(QStringLiteral("depth 32 layers 3"))) << all.toStdString();
    // The line break before and the tab after make this match a whole layer name, not part of a
    // longer one.
    EXPECT_TRUE(all.contains(QStringLiteral("\nDiffuse\t"))) << all.toStdString();
    Settings().IncludeAllElementsInPsd = false;
    ASSERT_TRUE(e->SaveToPsd(Out(QStringLiteral("one.psd"))));
    EXPECT_TRUE(layers(Out(QStringLiteral("one.psd"))).startsWith(QStringLiteral("depth 32 layers 1")));
}

TEST_F(SaveTest, SavesBurnInTheActiveStamp) {
    ImageEntry* e = Entry();
    Keldra2::Stamper::StampingInfo& stamp = Keldra2::Stamper::StampingInfo::Global();
    // The stamp is global and may still hold layers from elsewhere, so it is emptied before use
    // and again at the end.
    stamp.Clear();
    stamp.SetImage(e);
    stamp.Active = true;
    // The cast holds because the kind asked for is the rectangle.
    auto* r = static_cast<Keldra2::Stamper::StamperRectangleLayer*>(
        stamp.Add(Keldra2::Stamper::LayerKind::Rectangle));
    r->SetAlignment(Keldra2::Stamper::StampAlignment::TopLeft);
    r->SetWidth(20);
    r->SetHeight(10);
    // Start and end colour are equal, so a gradient between them is one flat red and any covered
    // pixel can be checked.
    r->SetStartColor(QColor(255, 0, 0));
    r->SetEndColor(QColor(255, 0, 0));
    r->SetEndOpacity(100);

    const QString png = Out(QStringLiteral("stamped.png"));
    ASSERT_TRUE(e->SaveToFile(png, 1.0f));
    const QImage saved(png);
    ASSERT_EQ(saved.size(), QSize(e->Width(), e->Height()));
    // Pixel (5, 5) lies inside the 20 x 10 rectangle at the top left. PNG is lossless, so the
    // colour can be compared exactly.
    EXPECT_EQ(saved.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_NE(saved.pixelColor(30, 5), QColor(255, 0, 0));

    const std::string script = QFileInfo(QStringLiteral(__FILE__))
                                   .dir()
                                   .filePath(QStringLiteral("../../engine/save/psd_layers.py"))
                                   .toStdString();
    ASSERT_TRUE(e->SaveToPsd(Out(QStringLiteral("stamped.psd"))));
    const auto run = keldra_test::RunCommand(
        "/usr/bin/python3 " + keldra_test::ShellQuote(script) + " " +
        keldra_test::ShellQuote(Out(QStringLiteral("stamped.psd")).toStdString()) + " 0 0");
    // In the PSD the stamp is a layer of its own.
    EXPECT_NE(run.out.find("\nStamper\t"), std::string::npos) << run.out;

    // Switched off, the stamp leaves saves alone.
    stamp.Active = false;
    ASSERT_TRUE(e->SaveToFile(png, 1.0f));
    EXPECT_NE(QImage(png).pixelColor(5, 5), QColor(255, 0, 0));
    stamp.Clear();
    // The stamp is global while the entry goes in TearDown, so the pointer is dropped first.
    stamp.SetImage(nullptr);
}
