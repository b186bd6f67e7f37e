/*
 * These tests drive the settings object by itself and through Root: its defaults, its XML text,
 * its tolerance of odd input, the version upgrades and the way it reaches the disk. Tests of the
 * text pass FromXml a string or look at what ToXml returns, while tests of start-up put
 * Keldra2.cfg into a temporary folder and let Root::InitSettings or SettingsClass::Load find it.
 * Root, the prompts and the native pipeline state are shared by the whole process, so the fixture
 * resets the first two around each test. The last tests replace the ordinary file system
 * conditions with a pipe, a full disk and a log of flushed files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/processing/pipeline_state.h"
#include "tests/common/fsync_log.h"
#include "tests/common/small_disk.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Prompts.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"

using namespace Keldra2;

namespace {

// Gives each test an empty folder, a Root without leftovers and a recorder in place of the message
// box, so a start-up that reports an error neither blocks nor goes unnoticed.
class SettingsTest : public ::testing::Test {
protected:
    // Root is reset here as well as in TearDown, so a test does not depend on what ran before the
    // fixture. The prompt hook captures this fixture, which is why it must not outlive the test.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        Root::Reset();
        CurrentPrompts().show = [this](const QString& text, Prompts::Icon) { shown_.append(text); };
    }
    // ResetPrompts drops the hook that points at this fixture; left in place, a later prompt would
    // append to a destroyed list.
    void TearDown() override {
        Root::Reset();
        ResetPrompts();
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Opening with WriteOnly truncates, so a second call with the same name replaces the content.
    // The data is flushed when f goes out of scope, before the caller goes on to load it. The
    // ASSERT leaves just this helper, not the calling test.
    void Write(const QString& name, const QByteArray& text) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file and an empty one both come back as an empty array, so tests that care about
    // the difference ask QFile::exists as well.
    QByteArray Read(const QString& name) {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray FileWith(const QByteArray& elements) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SettingsClass>" + elements + "</SettingsClass>";
    }

    // The folder and its content are removed with the fixture, and gtest builds a new fixture for
    // each test, so no settings file carries over.
    QTemporaryDir dir_;
    // Message texts in the order they were shown; the icon is dropped. Its size tells how often
    // the user was disturbed.
    QStringList shown_;
};

}  // namespace

// A field that is missing in a file takes these values too, apart from the version, so changing a
// default also changes how sparse old files load.
TEST_F(SettingsTest, Defaults) {
    SettingsClass s;
    // Null is checked, not just empty: null text is left out of the file, while empty text is
    // written as an empty element.
    EXPECT_TRUE(s.username.isNull());
    EXPECT_TRUE(s.email.isNull());
    EXPECT_TRUE(s.defaultStampPath.isNull());
    EXPECT_EQ(s.version, 2.81f);
    EXPECT_TRUE(s.enabledOnStartup);
    EXPECT_EQ(s.sizeWarningSize, 1000);
    EXPECT_TRUE(s.ShowDeleteWarning);
    EXPECT_EQ(s.checkForUpdatesPeriod, CheckForUpdatesPeriod::Session);
    EXPECT_EQ(s.lastCheckForUpdates.date(), QDate(1, 1, 1));
    EXPECT_EQ(s.customBGColor, QColor(0, 0, 0));
    EXPECT_EQ(s.canvasColor, QColor(128, 128, 128));
    EXPECT_EQ(s.controlsColor, QColor(255, 255, 255));
    EXPECT_EQ(s.guidesColor, QColor(124, 252, 0));
    EXPECT_EQ(s.ClampedColor(), QColor(255, 0, 0));
    EXPECT_EQ(s.showRenderTimeLocation, 1);
    EXPECT_TRUE(s.saveCCinScene);
    EXPECT_TRUE(s.disableFiltersDuringRender);
    EXPECT_TRUE(s.disableIccOutput);
    EXPECT_EQ(s.gammaResetMode, 2);
    EXPECT_TRUE(s.Apps.isEmpty());
    EXPECT_EQ(s.maxHistorySize, 25);
    EXPECT_FALSE(s.historyPath.isEmpty());
    EXPECT_FALSE(s.deleteHistoryOnShutdown);
    EXPECT_FALSE(s.StoreRTTImage());
    EXPECT_EQ(s.outputFolderMode, 1);
    EXPECT_EQ(s.outputSubFolder, QStringLiteral("Keldra/"));
    EXPECT_EQ(s.outputPermFolder, s.historyPath);
    EXPECT_EQ(s.outputPrefixSuffixMode, 2);
    EXPECT_EQ(s.outputPrefixSuffix, QStringLiteral("_Keldra"));
    EXPECT_EQ(s.autoSaveInterval, 15);
    EXPECT_TRUE(s.IncludeAllElementsInPsd);
    EXPECT_EQ(s.loggingMode, 0);
    EXPECT_EQ(s.logFile, s.historyPath + QStringLiteral("/Keldra.log"));
    EXPECT_EQ(s.PreferencesBounds, QRect(0, 0, 0, 0));
    // This value is computed, not stored by itself: switching storeRenderElements off is enough to
    // turn it false, so it can only be true while render elements are stored.
    EXPECT_TRUE(s.DisableDisplayRenderElements());
    s.storeRenderElements = false;
    EXPECT_FALSE(s.DisableDisplayRenderElements());
}

// Scripts reach the fields by property name, so renaming or removing one of these breaks a script
// without a compile error. The test looks the names up in the meta-object, as text.
TEST_F(SettingsTest, ScriptsSeeEveryFieldTheStartUpScriptNames) {
    SettingsClass s;
    const QMetaObject* meta = s.metaObject();
    for (const char* name :
         {"vrayForce32Bit", "vrayForceQuon", "storeWhenDisabled", "DisableDisplayRenderElements",
          "saveCCinScene", "saveStampingInScene", "loggingMode", "historyPath"})
        EXPECT_GE(meta->indexOfProperty(name), 0) << name;
    // Names the bridge finds without regard to case must not be taken twice.
    QStringList lower;
    // Starting at propertyOffset leaves out what QObject itself declares, so only the settings'
    // own properties are compared.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        // Names are folded to lower case before the comparison, so two properties such as showPAR
        // and ShowPar would collide here although C++ keeps them apart.
        const QString n = QString::fromLatin1(meta->property(i).name()).toLower();
        EXPECT_FALSE(lower.contains(n)) << n.toStdString();
        lower << n;
    }
}

// Pins the text of the file, not just that it can be read back: the header, the indentation, the
// number and date formats and the order of the elements.
TEST_F(SettingsTest, FileShape) {
    SettingsClass s;
    // Email becomes empty but not null, while username stays null. The pair shows both cases:
    // email appears as an empty element and, since username is left out, it is the first one.
    s.email = QStringLiteral("");
    const QString xml = QString::fromUtf8(s.ToXml());
    EXPECT_TRUE(
        xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SettingsClass "
                                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n  <email />\n")))
        << xml.left(300).toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("<username")));  // null text: no element
    // The float must be written in its short form; widened to double it would come out as
    // 2.8099999 and more digits.
    EXPECT_TRUE(xml.contains(QStringLiteral("  <version>2.81</version>\n")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<checkForUpdatesPeriod>Session</checkForUpdatesPeriod>")));
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<lastCheckForUpdates>0001-01-01T00:00:00</lastCheckForUpdates>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<enabledOnStartup>true</enabledOnStartup>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Apps />")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<XMLGuidesColor>124,252,0</XMLGuidesColor>")));
    // Fields in declaration order, then the stored properties, the capture flag last.
    QStringList order = {"email",
                         "version",
                         "lastSettingsPage",
                         "checkForUpdatesPeriod",
                         "lastCheckForUpdates",
                         "showPAR",
                         "saveCCinScene",
                         "Apps",
                         "historyPath",
                         "outputSubFolder",
                         "logFile",
                         "PreferencesBounds",
                         "XMLCustomBGColor",
                         "XMLCanvasColor",
                         "XMLControlsColor",
                         "XMLGuidesColor",
                         "XMLClampedColor",
                         "StoreRTTImage"};
    // Starting at -1 lets the first element stand at any position from 0 on, while a name that is
    // not found gives -1 and fails, since -1 is not greater than the last position.
    qsizetype last = -1;
    for (const QString& name : order) {
        // An element with content and an empty one are written differently, so both spellings are
        // searched. The closing bracket in the pattern keeps a name from matching a longer one
        // that begins with it.
        const qsizetype at = xml.indexOf(QStringLiteral("<") + name + QStringLiteral(">"));
        const qsizetype empty = xml.indexOf(QStringLiteral("<") + name + QStringLiteral(" />"));
        const qsizetype pos = at >= 0 ? at : empty;
        EXPECT_GT(pos, last) << name.toStdString();
        last = pos;
    }
    EXPECT_TRUE(
        xml.trimmed().endsWith(QStringLiteral("<StoreRTTImage>false</StoreRTTImage>\n</SettingsClass>")));
    // Colours are only stored as their texts.
    EXPECT_FALSE(xml.contains(QStringLiteral("<canvasColor")));
}

// Sets the fields to values that differ from their defaults, writes, reads and compares. A value
// left at its default would pass even if its element were never written, so a new field needs a
// changed value here too.
TEST_F(SettingsTest, EveryFieldRoundTrips) {
    SettingsClass s;
    // The markup characters must be escaped on the way out, and the umlaut checks that the text is
    // encoded and decoded as UTF-8.
    s.username = QStringLiteral("Ann <&> \"Ö\"");
    s.email = QStringLiteral("");
    s.customBGColor = QColor(1, 2, 3);
    s.version = 2.5f;
    s.lastSettingsPage = 4;
    s.enabledOnStartup = false;
    s.alwaysOnTop = true;
    s.sizeWarning = true;
    // Values have to stay within the accepted ranges, or reading would clamp them and the
    // comparison would fail.
    s.sizeWarningSize = 10000;
    s.ShowDeleteWarning = false;
    s.checkForUpdates = true;
    s.checkForUpdatesPeriod = CheckForUpdatesPeriod::Month;
    s.latestVersionOnNet = 2.9f;
    // Small enough to be written with an exponent; the last check of this test expects 1E-05.
    s.latestVersionAskedAbout = 1e-5f;
    s.remindAboutNewVersion = true;
    // Local time with milliseconds: a format that dropped the 120 ms or the kind of time would
    // give back a different moment.
    s.lastCheckForUpdates = QDateTime(QDate(2026, 12, 20), QTime(13, 5, 9, 120), Qt::LocalTime);
    s.canvasColor = QColor(10, 20, 30);
    s.controlsColor = QColor(40, 50, 60);
    s.guidesColor = QColor(70, 80, 90);
    s.SetClampedColor(QColor(0, 255, 1));
    // The flags are flipped through member pointers instead of being set to true, so each ends up
    // different from its default whichever way that default goes. A flag missing from this list
    // would be compared at its default only.
    for (bool SettingsClass::*b : {&SettingsClass::showSplitline,
                                   &SettingsClass::showRenderTime,
                                   &SettingsClass::showScrollbars,
                                   &SettingsClass::interpolatedZoom,
                                   &SettingsClass::showPAR,
                                   &SettingsClass::showClamped,
                                   &SettingsClass::camLink,
                                   &SettingsClass::saveCCinScene,
                                   &SettingsClass::disableCCOutput,
                                   &SettingsClass::disableCC_RE,
                                   &SettingsClass::disableFiltersDuringRender,
                                   &SettingsClass::disableIccOutput,
                                   &SettingsClass::disableCC_GB,
                                   &SettingsClass::disableGamma_GB,
                                   &SettingsClass::useMaxGammaForOutput,
                                   &SettingsClass::disableGamma_RE,
                                   &SettingsClass::disableSRGBForOutput,
                                   &SettingsClass::scaleLayers,
                                   &SettingsClass::saveStampingInScene,
                                   &SettingsClass::useDefaultStamp,
                                   &SettingsClass::showPhotoshopIfAvailable,
                                   &SettingsClass::storeGBufferChannel,
                                   &SettingsClass::storeRenderElements,
                                   &SettingsClass::suppressDisplayElements,
                                   &SettingsClass::storeWhenDisabled,
                                   &SettingsClass::discardLastImage,
                                   &SettingsClass::deleteHistoryOnShutdown,
                                   &SettingsClass::ignoreGBufferForOutput,
                                   &SettingsClass::vrayForce32Bit,
                                   &SettingsClass::vrayForceQuon,
                                   &SettingsClass::outputAfterRender,
                                   &SettingsClass::outputBackburnerRenders,
                                   &SettingsClass::autoSaveTimer,
                                   &SettingsClass::IncludeAllElementsInPsd,
                                   &SettingsClass::PsdAlphaAsMask,
                                   &SettingsClass::disableHistogramOnRender,
                                   &SettingsClass::useAdvancedOptimizations,
                                   &SettingsClass::autoJumpToRenderingQuon,
                                   &SettingsClass::forceLowThreadPriority})
        s.*b = !(s.*b);
    s.showRenderTimeLocation = 0;
    s.imageSaveMode = 3;
    s.gammaResetMode = 1;
    s.defaultStampPath = QStringLiteral("/stamps/default.stp");
    s.lastUsedApp = 2;
    // The two applications cover both kinds of entry, a program with a path and a custom icon, and
    // a function called by name. Between them they also exercise the optional fields.
    ExternalApplication cmd;
    cmd.Name = QStringLiteral("Viewer");
    cmd.Path = QStringLiteral("/usr/bin/viewer");
    cmd.Extension = QStringLiteral("PNG");
    cmd.UseCustomIcon = true;
    cmd.CustomIconFile = QStringLiteral("/icons/v.png");
    ExternalApplication fn;
    fn.Name = QStringLiteral("Script");
    fn.Extension = QStringLiteral("EXR");
    fn.AppType = ExternalAppType::Function;
    // Empty but not null, so the list entries meet the same null and empty distinction as email.
    fn.Arguments = QStringLiteral("");
    fn.FunctionName = QStringLiteral("myFn");
    fn.ExportAllElements = true;
    s.Apps = {cmd, fn};
    // 100 is the largest history size that is kept as it is, so the upper limit itself must
    // survive.
    s.maxHistorySize = 100;
    // XML readers turn a raw carriage return and line feed into a lone line feed. The text only
    // comes back equal if the carriage return is written as a character reference.
    s.historyPath = QStringLiteral("/tmp/history\r\nline");
    s.outputFolderMode = 3;
    s.outputSubFolder = QStringLiteral("sub/");
    s.outputPermFolder = QStringLiteral("/perm");
    s.outputPrefixSuffixMode = 1;
    s.outputPrefixSuffix = QStringLiteral("pre_");
    s.autoSaveInterval = 999;
    s.loggingMode = 2;
    s.logFile = QStringLiteral("/logs/k.log");
    // A negative X is valid, as a window may lie on a screen to the left of the main one.
    s.PreferencesBounds = QRect(-10, 20, 640, 480);
    s.SetStoreRTTImage(true);

    const QByteArray xml = s.ToXml();
    std::unique_ptr<SettingsClass> back = SettingsClass::FromXml(xml);
    // Every property the object shows reads back the same.
    const QMetaObject* meta = s.metaObject();
    // Walking the meta-object means a newly declared property is compared without being named
    // here. The direct checks below add the values that need a closer look.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        EXPECT_EQ(p.read(&s), p.read(back.get())) << p.name();
    }
    EXPECT_TRUE(back->email.isEmpty());
    // QString treats null and empty as equal, so the property loop cannot tell them apart and the
    // null state is checked by itself.
    EXPECT_FALSE(back->email.isNull());
    EXPECT_EQ(back->Apps, s.Apps);
    EXPECT_EQ(back->showPAR, s.showPAR);
    EXPECT_EQ(back->ClampedColor(), QColor(0, 255, 1));
    EXPECT_TRUE(back->StoreRTTImage());
    EXPECT_EQ(back->lastCheckForUpdates, s.lastCheckForUpdates);
    // Writing the copy must give the same bytes, which also catches a stored value that the
    // comparisons above do not look at.
    EXPECT_EQ(back->ToXml(), xml);
    EXPECT_TRUE(xml.contains("<latestVersionAskedAbout>1E-05</latestVersionAskedAbout>"));
}

// The order in the text differs from the one ToXml writes, and the unknown element has a child, so
// the reader must skip a whole subtree and still find what follows it. Blanks around the 7 are
// ignored.
TEST_F(SettingsTest, ReadingIsLenient) {
    // Any order, unknown elements ignored, missing ones at their defaults.
    auto s = SettingsClass::FromXml(FileWith(
        "<unknown><deep>1</deep></unknown><maxHistorySize> 7 "
        "</maxHistorySize><lastSettingsPage>3</lastSettingsPage>"
        "<XMLCanvasColor>12,34</XMLCanvasColor><XMLGuidesColor>300,0,0</XMLGuidesColor>"
        "<XMLControlsColor>12,34,56,78</XMLControlsColor><alwaysOnTop>1</alwaysOnTop>"
        "<lastCheckForUpdates>2020-02-03T04:05:06.5+02:00</lastCheckForUpdates>"
        "<PreferencesBounds><X>5</X><Y>6</Y><Width>7</Width><Height>8</Height></PreferencesBounds>"));
    EXPECT_EQ(s->maxHistorySize, 7);
    EXPECT_EQ(s->lastSettingsPage, 3);
    // Two parts are too few and 300 is above 255, so both colours turn black rather than going
    // back to their defaults. With four parts the first three are used.
    EXPECT_EQ(s->canvasColor, QColor(0, 0, 0));
    EXPECT_EQ(s->guidesColor, QColor(0, 0, 0));
    EXPECT_EQ(s->controlsColor, QColor(12, 34, 56));
    EXPECT_TRUE(s->alwaysOnTop);
    // The offset is applied: 04:05:06.5 at +02:00 is 02:05:06.500 UTC. QDateTime compares moments,
    // so the test does not depend on the time zone of the machine.
    EXPECT_EQ(s->lastCheckForUpdates, QDateTime(QDate(2020, 2, 3), QTime(2, 5, 6, 500), Qt::UTC));
    EXPECT_EQ(s->PreferencesBounds, QRect(5, 6, 7, 8));
    // This is the one field whose missing element does not give the default of 2.81. Load relies
    // on it to recognise a file that needs the upgrade steps.
    EXPECT_EQ(s->version, 0.f);  // no version element: older than any version
    EXPECT_TRUE(s->enabledOnStartup);
}

// A colour text is either usable or black; it is not repaired part by part. So -1,0,0 is not
// clamped to 0, though here the result looks the same, and 300,0,0 does not become 255,0,0.
TEST_F(SettingsTest, ColourTexts) {
    struct Row {
        const char* text;
        QColor color;
    };
    for (const Row& row : {Row{"12,34", QColor(0, 0, 0)}, Row{"300,0,0", QColor(0, 0, 0)},
                           Row{"12,34,56,78", QColor(12, 34, 56)}, Row{"1, 2 ,3", QColor(1, 2, 3)},
                           Row{"a,b,c", QColor(0, 0, 0)}, Row{"", QColor(0, 0, 0)},
                           Row{"-1,0,0", QColor(0, 0, 0)}, Row{"255,255,255", QColor(255, 255, 255)}}) {
        const QColor c = Serialization::DeSerialiazeColor(QString::fromLatin1(row.text));
        EXPECT_EQ(c, row.color) << row.text;
        // Checked for the black fallback as well: a default QColor is invalid but also reports
        // alpha 255, while the colour comparison above rules that one out.
        EXPECT_EQ(c.alpha(), 255) << row.text;
    }
    // The alpha of 10 is dropped on writing, so a colour comes back opaque.
    EXPECT_EQ(Serialization::SerializeColor(QColor(124, 252, 0, 10)), QStringLiteral("124,252,0"));
}

// The user sees these texts in the start-up message, so position and wording are both fixed. A
// wrong value is reported just after the opening bracket of its element: FileWith puts that
// bracket in column 16, which gives (2, 17), and the row with a leading line break gives (3, 2).
TEST_F(SettingsTest, UnreadableFilesSayWhere) {
    struct Row {
        QByteArray text;
        QString message;
        QString inner;
    };
    const Row rows[] = {
        {"", "There is an error in XML document (0, 0).", "Root element is missing."},
        {"<?xml version=\"1.0\"?>\n<Other />", "There is an error in XML document (2, 2).",
         "<Other xmlns=''> was not expected."},
        {FileWith("\n<sizeWarningSize>many</sizeWarningSize>"), "There is an error in XML document (3, 2).",
         "The string 'many' is not a valid Int32 value."},
        {FileWith("<checkForUpdatesPeriod>Year</checkForUpdatesPeriod>"),
         "There is an error in XML document (2, 17).",
         "Instance validation error: 'Year' is not a valid value for CheckForUpdatesPeriod."},
        {FileWith("<alwaysOnTop>yes</alwaysOnTop>"), "There is an error in XML document (2, 17).",
         "The string 'yes' is not a valid Boolean value."},
    };
    for (const Row& row : rows) {
        // FromXml must throw; reaching the ADD_FAILURE line means that the bad text was accepted.
        try {
            SettingsClass::FromXml(row.text);
            ADD_FAILURE() << row.text.toStdString();
        } catch (const SettingsFileError& e) {
            EXPECT_EQ(e.Message, row.message) << row.text.toStdString();
            EXPECT_EQ(e.Inner, row.inner) << row.text.toStdString();
        }
    }
    // The version element is still open when the root's end tag arrives. Only the type of the
    // error is checked, as the wording for broken markup comes from the parser.
    EXPECT_THROW(SettingsClass::FromXml(FileWith("<version>2.81")), SettingsFileError);
}

// Walks one file through the version limits. Version 2.3, for example, turns saveCCinScene and
// deleteHistoryOnShutdown to true and showRenderTimeLocation to 1, but keeps gammaResetMode at 0,
// as that step stops below 2.3. From 2.4 on the two flags are kept, and from 2.5 on the location
// is too.
TEST_F(SettingsTest, UpgradeSteps) {
    struct Row {
        const char* version;  // null: no version element
        bool saveCC, deleteHistory;
        int gammaReset, renderTimeLocation;
    };
    // The file sets every field the steps touch to the value no step writes.
    const Row rows[] = {
        {nullptr, true, true, 2, 1}, {"0", true, true, 2, 1},     {"2.2", true, true, 2, 1},
        {"2.3", true, true, 0, 1},   {"2.4", false, false, 0, 1}, {"2.5", false, false, 0, 0},
    };
    for (const Row& row : rows) {
        const QByteArray version =
            row.version ? QByteArray("<version>") + row.version + "</version>" : QByteArray();
        Write(QStringLiteral("Keldra2.cfg"),
              FileWith(version + "<saveCCinScene>false</saveCCinScene><deleteHistoryOnShutdown>false"
                                 "</deleteHistoryOnShutdown><gammaResetMode>0</gammaResetMode>"
                                 "<showRenderTimeLocation>0</showRenderTimeLocation>"));
        // Load reads the path held in Root, so it has to be set first. InitSettings is bypassed
        // here, and the same file is overwritten for the next row.
        Root::settingsFile = Path(QStringLiteral("Keldra2.cfg"));
        SettingsClass::Load();
        SettingsClass* s = Root::Settings();
        ASSERT_NE(s, nullptr);
        const char* v = row.version ? row.version : "none";
        EXPECT_EQ(s->saveCCinScene, row.saveCC) << v;
        EXPECT_EQ(s->saveStampingInScene, true) << v;
        EXPECT_EQ(s->deleteHistoryOnShutdown, row.deleteHistory) << v;
        EXPECT_EQ(s->gammaResetMode, row.gammaReset) << v;
        EXPECT_EQ(s->showRenderTimeLocation, row.renderTimeLocation) << v;
        // The new version in memory and in the file keeps the steps from running again at the next
        // start, where they would undo choices the user has made since.
        EXPECT_EQ(s->version, 2.81f) << v;
        // Every upgraded file is saved with the current version.
        EXPECT_TRUE(Read(QStringLiteral("Keldra2.cfg")).contains("<version>2.81</version>")) << v;
    }
}

// The file holds nothing but its version. A save would write out the other fields as well, so
// equal bytes show that loading left it alone.
TEST_F(SettingsTest, CurrentFilesAreNotRewritten) {
    const QByteArray text = FileWith("<version>2.81</version>");
    Write(QStringLiteral("Keldra2.cfg"), text);
    Root::InitSettings(dir_.path());
    ASSERT_NE(Root::Settings(), nullptr);
    EXPECT_EQ(Read(QStringLiteral("Keldra2.cfg")), text);
    EXPECT_EQ(Root::Settings()->maxHistorySize, 25);
    EXPECT_TRUE(shown_.isEmpty());
}

TEST_F(SettingsTest, FirstStartWritesNothingAndASavedDefaultIsNotUpgraded) {
    Root::InitSettings(dir_.path());
    ASSERT_NE(Root::Settings(), nullptr);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Keldra2.cfg"))));
    // The upgrade for versions below 2.4 would turn this flag to true, which makes it a good
    // witness: false here and after the second start means that no upgrade ran.
    EXPECT_FALSE(Root::Settings()->deleteHistoryOnShutdown);

    // A file saved from a new object carries the version, so the user's
    // choices survive the next start.
    Root::Settings()->Save();
    EXPECT_TRUE(Read(QStringLiteral("Keldra2.cfg")).contains("<version>2.81</version>"));
    // Lets go of the object that was saved, so the next check looks at what was read from the
    // file.
    Root::SetSettings(nullptr);
    Root::InitSettings(dir_.path());
    EXPECT_FALSE(Root::Settings()->deleteHistoryOnShutdown);
}

// Covers fields that must be carried along unchanged by a load and a save. The current version in
// the file keeps the upgrade steps out of the way, and values other than the defaults make a loss
// visible.
TEST_F(SettingsTest, KeptFieldsSurviveLoadAndSave) {
    Write(
        QStringLiteral("Keldra2.cfg"),
        FileWith(
            "<username>u</username><email>e@x</email><version>2.81</version><imageSaveMode>5</imageSaveMode>"
            "<autoJumpToRenderingQuon>false</autoJumpToRenderingQuon>"));
    Root::InitSettings(dir_.path());
    Root::Settings()->Save();
    Root::SetSettings(nullptr);
    Root::InitSettings(dir_.path());
    SettingsClass* s = Root::Settings();
    EXPECT_EQ(s->username, QStringLiteral("u"));
    EXPECT_EQ(s->email, QStringLiteral("e@x"));
    EXPECT_EQ(s->imageSaveMode, 5);
    EXPECT_FALSE(s->autoJumpToRenderingQuon);
}

// A bad file costs the user one message and leaves the program with defaults, while its bytes are
// kept under the backup name for rescue.
TEST_F(SettingsTest, UnreadableFileIsMovedAsideOnce) {
    Write(QStringLiteral("Keldra2.cfg"), "<SettingsClass><version>2.81");
    Write(QStringLiteral("other.txt"), "x");
    Root::InitSettings(dir_.path());
    // An ASSERT, because the next lines index into the list and would run past its end if nothing
    // had been shown.
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_TRUE(shown_[0].startsWith(QStringLiteral(
        "Keldra Settings file is either corrupt or incompatible with this version. Error:\r\n\r\n"
        "There is an error in XML document (")));
    // The message template ends in a quotation mark after its second placeholder, so the last
    // character shows that the text was used to its end.
    EXPECT_TRUE(shown_[0].endsWith(QStringLiteral("\"")));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Keldra2.cfg"))));
    EXPECT_EQ(Read(QStringLiteral("Keldra2_BACKUP.cfg")), QByteArray("<SettingsClass><version>2.81"));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("other.txt"))));
    ASSERT_NE(Root::Settings(), nullptr);
    EXPECT_EQ(Root::Settings()->maxHistorySize, 25);

    // With a backup there already, the earlier backup is kept and the bad file stays.
    Write(QStringLiteral("Keldra2.cfg"), "not xml");
    // InitSettings reads again although Root already holds settings. The user is told a second
    // time, but neither file is touched, so the first backup cannot be lost to a later failure.
    Root::InitSettings(dir_.path());
    EXPECT_EQ(shown_.size(), 2);
    EXPECT_EQ(Read(QStringLiteral("Keldra2_BACKUP.cfg")), QByteArray("<SettingsClass><version>2.81"));
    EXPECT_EQ(Read(QStringLiteral("Keldra2.cfg")), QByteArray("not xml"));
    EXPECT_EQ(Root::Settings()->maxHistorySize, 25);
}

// Saving goes through a temporary file that takes the target's name when it is complete, so the
// folder listing must show the settings file alone.
TEST_F(SettingsTest, SaveReplacesTheFileWhole) {
    Root::InitSettings(dir_.path());
    Root::Settings()->maxHistorySize = 42;
    Root::Settings()->Save();
    EXPECT_TRUE(Read(QStringLiteral("Keldra2.cfg")).contains("<maxHistorySize>42</maxHistorySize>"));
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("Keldra2.cfg")});
    // A save into a folder that is gone fails loudly and leaves nothing behind.
    SettingsClass s;
    EXPECT_THROW(s.Serialize(Path(QStringLiteral("missing/Keldra2.cfg"))), std::runtime_error);
}

// The signal is sent for a change, not for a call: false to true counts one, true to true none and
// true to false one more, which makes 2.
TEST_F(SettingsTest, ShowPARAnnouncesChanges) {
    SettingsClass s;
    int changes = 0;
    QObject::connect(&s, &SettingsClass::ShowPARChanged, [&] { ++changes; });
    s.SetShowPAR(true);
    s.SetShowPAR(true);
    s.SetShowPAR(false);
    EXPECT_EQ(changes, 2);
}

// The clamp colour lives twice, in the settings and in the native state that the pipeline uses.
// Constructing a settings object is enough to overwrite the shared native copy, so a second object
// is not free of side effects.
TEST_F(SettingsTest, NativeClampColourFollowsTheSettings) {
    // 7 occurs in none of the colours used below, so a component that changes must have been
    // written by the settings.
    Keldra2::Pipeline().clampR = Keldra2::Pipeline().clampG = Keldra2::Pipeline().clampB = 7;
    SettingsClass s;  // a new object passes its default, red
    EXPECT_EQ(Keldra2::Pipeline().clampR, 255);
    EXPECT_EQ(Keldra2::Pipeline().clampG, 0);
    s.SetXMLClampedColor(QStringLiteral("1,2,3"));
    EXPECT_EQ(Keldra2::Pipeline().clampB, 3);
    // Setting the same colour again leaves the native state alone.
    Keldra2::Pipeline().clampB = 9;
    // The setter compares with its own stored colour, not with the native one. The marker 9
    // therefore stays; had the colour been passed on again, it would be 3.
    s.SetClampedColor(QColor(1, 2, 3));
    EXPECT_EQ(Keldra2::Pipeline().clampB, 9);
}

// Amounts are clamped to the nearest limit, so a history size of -7 becomes 1 and 2000000000
// becomes 100. Modes have no nearest neighbour that makes sense, so a logging mode of 9 goes back
// to its default 0. One bad number in the window bounds discards the whole rectangle, as the other
// three mean little without it.
TEST_F(SettingsTest, ValuesOutsideTheirRangesReadAsDefaultsOrClamped) {
    struct Row {
        const char* elements;
        std::function<bool(const SettingsClass&)> check;
    };
    const Row rows[] = {
        {"<maxHistorySize>0</maxHistorySize>", [](auto& s) { return s.maxHistorySize == 1; }},
        {"<maxHistorySize>-7</maxHistorySize>", [](auto& s) { return s.maxHistorySize == 1; }},
        {"<maxHistorySize>2000000000</maxHistorySize>", [](auto& s) { return s.maxHistorySize == 100; }},
        {"<maxHistorySize>100</maxHistorySize>", [](auto& s) { return s.maxHistorySize == 100; }},
        {"<sizeWarningSize>1</sizeWarningSize>", [](auto& s) { return s.sizeWarningSize == 10; }},
        {"<autoSaveInterval>0</autoSaveInterval>", [](auto& s) { return s.autoSaveInterval == 3; }},
        {"<loggingMode>9</loggingMode>", [](auto& s) { return s.loggingMode == 0; }},
        {"<outputFolderMode>0</outputFolderMode>", [](auto& s) { return s.outputFolderMode == 1; }},
        {"<gammaResetMode>-1</gammaResetMode>", [](auto& s) { return s.gammaResetMode == 2; }},
        {"<PreferencesBounds><X>2000000000</X><Y>6</Y><Width>7</Width><Height>8</Height></PreferencesBounds>",
         [](auto& s) { return s.PreferencesBounds == QRect(0, 0, 0, 0); }},
        {"<PreferencesBounds><X>5</X><Y>6</Y><Width>-70</Width><Height>8</Height></PreferencesBounds>",
         [](auto& s) { return s.PreferencesBounds == QRect(0, 0, 0, 0); }},
        {"<PreferencesBounds><X>5</X><Y>6</Y><Width>700000</Width><Height>8</Height></PreferencesBounds>",
         [](auto& s) { return s.PreferencesBounds == QRect(0, 0, 0, 0); }},
    };
    for (const Row& row : rows) {
        auto s = SettingsClass::FromXml(FileWith(row.elements));
        EXPECT_TRUE(row.check(*s)) << row.elements;
    }
}

// A settings file that is a pipe is not read (it would block for ever): the
// start-up goes on with defaults.
TEST_F(SettingsTest, OnlyARegularFileIsRead) {
    const QString cfg = Path(QStringLiteral("Keldra2.cfg"));
    ASSERT_EQ(::mkfifo(cfg.toLocal8Bit().constData(), 0600), 0);
    // Both flags are shared between the test and the guard thread, hence atomic.
    std::atomic<bool> done{false}, unblocked{false};
    // Should the reader wait on the pipe, a writer that comes and goes ends
    // its wait, so the failure shows instead of a hang.
    std::thread guard([&] {
        // Waits up to 100 times 50 ms, about five seconds, and leaves early once the start-up has
        // returned.
        for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done) return;
        unblocked = true;
        // O_NONBLOCK makes the open fail at once when nobody reads from the pipe, so the guard
        // cannot get stuck itself. If a reader is waiting, opening and closing gives it an end of
        // file.
        int fd = ::open(cfg.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    Root::InitSettings(dir_.path());
    // Must come before the join, or the guard would sit out its full time and then report a wait
    // that did not happen.
    done = true;
    // Joined before the first ASSERT: leaving the test with a running thread object would end the
    // whole program.
    guard.join();
    EXPECT_FALSE(unblocked) << "the settings reader waited on a pipe";
    ASSERT_NE(Root::Settings(), nullptr);
    EXPECT_EQ(Root::Settings()->maxHistorySize, 25);
    EXPECT_EQ(shown_.size(), 1);
}

// On a full disk every small file the module writes fails loudly and keeps
// the file that was there whole: a small file is buffered until the commit,
// where a failed write must not count as written.
TEST_F(SettingsTest, SavesOnAFullDiskFailAndKeepTheOldFile) {
    // 8 << 20 bytes is 8 MiB, enough for the first saves and quickly filled afterwards.
    keldra_test::SmallDisk disk(8 << 20);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk saves not tested";
    struct Writer {
        const char* name;
        std::function<void(const QString&)> save;
    };
    const Writer writers[] = {
        {"Keldra2.cfg", [](const QString& f) { SettingsClass().Serialize(f); }},
        {"look.qcs", [](const QString& f) { ColorCorrection::ColorInfo().SaveToFile(f); }},
    };
    // Unlike the fixture's Read, this gives a marker text for a file that cannot be opened, so a
    // lost file is not mistaken for an empty one.
    auto read = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    };
    QList<QByteArray> before;
    // The first saves run while there is room and record the bytes that must survive. The size
    // check makes sure there is real content to compare with later.
    for (const Writer& w : writers) {
        const QString file = QString::fromStdString(disk / w.name);
        w.save(file);
        before.append(read(file));
        ASSERT_GT(before.back().size(), 100) << w.name;
    }
    // From here on the same writers run again on the same names, so a writer that truncated its
    // target before writing would show up as changed bytes.
    disk.Fill();
    for (size_t i = 0; i < std::size(writers); ++i) {
        const QString file = QString::fromStdString(disk / writers[i].name);
        EXPECT_THROW(writers[i].save(file), std::runtime_error) << writers[i].name;
        EXPECT_EQ(read(file), before[qsizetype(i)]) << writers[i].name;
    }
    // Hidden files are listed too, so a temporary file with a leading dot counts as left behind.
    // Only the filler that takes up the space is removed from the list.
    QStringList left = QDir(QString::fromStdString(disk / "")).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(left, (QStringList{QStringLiteral("Keldra2.cfg"), QStringLiteral("look.qcs")}));
}

// Settings and colour settings must survive a power cut: the new file is
// flushed to the disk before it takes the old one's name.
TEST_F(SettingsTest, SavesAreFlushedBeforeTheyReplaceTheOld) {
    const QString cfg = Path(QStringLiteral("Keldra2.cfg")), qcs = Path(QStringLiteral("look.qcs"));
    for (const QString& file : {cfg, qcs}) {
        // The log covers the whole process, so it is emptied before each save; otherwise the
        // second round would also count the first one's flush.
        keldra_test::ForgetSyncedFiles();
        if (file == cfg)
            SettingsClass().Serialize(file);
        else
            ColorCorrection::ColorInfo().SaveToFile(file);
        const std::vector<std::string> syncedFiles = keldra_test::SyncedFiles();
        ASSERT_EQ(syncedFiles.size(), 1u) << file.toStdString();
        const QFileInfo synced(QString::fromStdString(syncedFiles[0]));
        // The flushed file must be in the target's folder, because a rename replaces a file in one
        // step only within a file system. Its different name in the next check shows that the new
        // content was flushed before the rename, not after it.
        EXPECT_EQ(synced.absolutePath(), QFileInfo(file).absolutePath());
        EXPECT_NE(synced.fileName(), QFileInfo(file).fileName());
        EXPECT_TRUE(QFile::exists(file));
    }
}
