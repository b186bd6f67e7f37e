// Colour settings: defaults, clamps, the colour matrix, sharing between
// images, the ".qcs" file against a fixture in the platform's XML shape, scene
// strings, and the ICC manager's message.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>

#include "engine/exports.h"
#include "engine/processing/icc_transform.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/ColorCorrection/ColorInfoEvents.h"
#include "ui/ColorCorrection/IccManager.h"
#include "ui/Settings/XmlValues.h"

using namespace Keldra2::ColorCorrection;

namespace {

// Fixture that swaps the process-wide hooks of ColorInfo for predictable ones and collects error
// messages instead of showing them. The hooks are static, so they must be set before each test and
// dropped after it.
class ColorInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Differs from the gamma values the tests set themselves (2.2 and 3), so a result of 1.8
        // proves that the value came from the host.
        ColorInfo::HostGammaSource = [] { return 1.8f; };
        // The lambda keeps a pointer to this fixture object, so TearDown has to remove it before
        // the object goes away.
        ColorInfo::ShowError = [this](const QString& t) { errors.append(t); };
    }
    // Clears the state that outlives a test. ColorInfo::Global() is not reset here, so a test that
    // changes it must put it back itself.
    void TearDown() override {
        ColorInfo::HostGammaSource = nullptr;
        ColorInfo::ShowError = nullptr;
        ColorInfo::SetClipboardBuffer(nullptr);
        ColorInfo::ViewColorInfos().Clear();
    }
    // Texts passed to ShowError, in order of arrival. Tests check both their count and their
    // wording.
    QStringList errors;
};

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. If the file can't
// be opened the result is empty, so callers that depend on the content must check it.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Opening with WriteOnly truncates, so a test can reuse one path for several inputs. The file is
// flushed and closed on return. A failed ASSERT leaves only this helper, not the calling test.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A ".qcs" file as the platform's serialiser writes it: byte-order mark,
// declaration, xsi/xsd declarations, two-space indentation, CR LF, nulls left
// out, empty strings as empty elements, floats in their shortest form.
QByteArray Fixture(const QString& lutPath) {
    // Lines are built with a bare LF and converted in one step at the end, so no piece added below
    // may contain a CR of its own.
    QByteArray x =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<ColorInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n";
    auto el = [&](const char* name, const QByteArray& v) {
        x += v.isEmpty() ? "  <" + QByteArray(name) + " />\n"
                         : "  <" + QByteArray(name) + ">" + v + "</" + name + ">\n";
    };
    // Writes the identity curve: entry i is i * 0.0001, so entry 5000 is 0.5. The product is taken
    // in float on purpose, as another way of computing it could round differently and change the
    // shortest text.
    auto table = [&](const char* name) {
        x += "  <" + QByteArray(name) + ">\n";
        for (int i = 0; i < ColorInfo::NUM_LUT_VALUES; ++i)
            x += "    <float>" + QByteArray::fromStdString(Keldra2::Xml::FormatFloat(float(i) * 0.0001f)) +
                 "</float>\n";
        x += "  </" + QByteArray(name) + ">\n";
    };
    // Takes the coordinates as text, so the spelling in the file is exactly what the caller gives.
    auto point = [&](const char* px, const char* py) {
        x += "        <PointF>\n          <X>" + QByteArray(px) + "</X>\n          <Y>" + QByteArray(py) +
             "</Y>\n        </PointF>\n";
    };
    // From here on the order of elements matters: the file is compared byte for byte with what
    // SaveToFile writes, so a new setting has to be added at the same position in both.
    el("LUTEnabled", "true");
    el("LUT3DFile", lutPath.toUtf8());
    // Name and size agree with the cube file the test writes to lutPath before loading.
    x += "  <LUT3D>\n    <Name>look</Name>\n    <Filename>" + lutPath.toUtf8() +
         "</Filename>\n    <Size>2</Size>\n  </LUT3D>\n";
    el("LUTisLogarithmic", "false");
    el("Exposure", "1.5");
    // Small enough to be written with an exponent, which covers that number form in both reading
    // and writing.
    el("Offset", "1E-05");
    el("Contrast", "1.25");
    el("Temperature", "-0.5");
    el("Saturation", "1");
    el("Gamma", "2.2");
    el("MatrixEnabled", "true");
    el("CurvesEnabled", "true");
    // These flags must be false here: reading clears them, so a "true" would not be written back
    // and the comparison would fail. The same holds for the aperture, depth and glare flags
    // further down.
    for (const char* f : {"RLUTValid", "GLUTValid", "BLUTValid", "RGBLUTValid"}) el(f, "false");
    // The tables need their full length, because a table of another length is ignored on reading.
    for (const char* t : {"R_LUT", "G_LUT", "B_LUT", "RGB_LUT"}) table(t);
    x += "  <CurvesInfo>\n    <PointsArr>\n";
    // Four curves of two end points each; only the first gets a middle point. Its three points
    // show that the curves are not mixed up or cut to a fixed size.
    for (int c = 0; c < 4; ++c) {
        x += "      <ArrayOfPointF>\n";
        point("0", "0");
        if (c == 0) point("0.5", "0.6");
        point("1", "1");
        x += "      </ArrayOfPointF>\n";
    }
    x += "    </PointsArr>\n  </CurvesInfo>\n";
    // The numbers lie within the setters' limits, since a clamped value would be written back
    // differently from how it was read.
    const char* rest[][2] = {
        {"VignetteEnabled", "false"},
        {"VignetteIntensity", "0.3"},
        {"VignetteOffsetX", "-0.1"},
        {"VignetteOffsetY", "0"},
        {"ChromaticAberration", "0"},
        {"ChromaticRed", "true"},
        {"ChromaticGreen", "false"},
        {"ChromaticBlue", "true"},
        {"SRGB", "true"},
        {"FiltersEnabled", "false"},
        {"BlurSharpen", "-0.25"},
        {"BloomSize", "1"},
        {"BloomWeight", "0"},
        {"FireflyThresh", "0"},
        {"BloomThresh", "0"},
        {"NoiseThresh", "0"},
        {"DofEnabled", "false"},
        {"ApertureSides", "6"},
        {"ApertureAngle", "0"},
        {"ApertureRoundness", "0.2"},
        {"ApertureBorder", "0"},
        {"ZSourceType", "0"},
        {"ZSourceName", ""},
        {"InvertZ", "false"},
        {"ZFocalPoint", "0.5"},
        {"DefocusAmount", "0"},
        {"BoostHighlights", "0"},
        {"DofCompress", "0"},
        {"DofHighQuality", "false"},
        {"DoFApertureValid", "false"},
        {"DoFZSourceValid", "false"},
        {"ReverseLutOrder", "false"},
        {"WhiteBalanceR", "1"},
        {"WhiteBalanceG", "0.9"},
        {"WhiteBalanceB", "1.1"},
        {"TonemappingEnabled", "false"},
        {"TonemappingHighlights", "0"},
        {"TonemappingShadows", "0"},
        {"IccEnabled", "false"},
        {"IccFilename", ""},
        {"IccRenderingIntent", "1"},
        {"IccCompensateBlackpoint", "true"},
        {"BloomSaturation", "1"},
        {"GlareSize", "1"},
        {"GlareWeight", "0"},
        {"GlareThresh", "0"},
        {"GlareAdditive", "0.5"},
        {"GlareSourceType", "0"},
        {"GlareSourceName", ""},
        {"GlareSourceValid", "false"},
        {"VignetteFalloff", "0"},
        {"LUTWeight", "0.75"},
        {"IccWeight", "1"},
    };
    for (auto& r : rest) el(r[0], r[1]);
    x += "</ColorInfo>";
    // Runs over the whole text at once, tables included. No line end follows the closing tag.
    x.replace("\n", "\r\n");
    return x;
}

// Makes a well-formed profile with a grey colour space, so a refusal is due to the colour space
// and not to an unreadable file. lcms2 stores its own copy of the curve, which is why the curve is
// freed separately. The file lives as long as dir.
std::string GreyProfile(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("grey.icc").toStdString();
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), g);
    cmsSaveProfileToFile(p, path.c_str());
    cmsCloseProfile(p);
    cmsFreeToneCurve(g);
    return path;
}

// Saves the sRGB profile built into lcms2, as a profile the ICC manager accepts.
std::string RgbProfile(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("rgb.icc").toStdString();
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(p, path.c_str());
    cmsCloseProfile(p);
    return path;
}

}  // namespace

// The defaults as the file shows them: a default instance saves the golden
// file byte for byte (its four curve tables, the identity, are filled in here).
TEST_F(ColorInfoTest, DefaultsSaveTheGoldenFile) {
    // The golden file is looked up next to this source file, so the source tree must be present
    // when the test runs.
    QByteArray golden = ReadAll(QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath("default.qcs"));
    ASSERT_FALSE(golden.isEmpty());
    QByteArray identity;
    for (int i = 0; i < ColorInfo::NUM_LUT_VALUES; ++i)
        identity += "    <float>" + QByteArray::fromStdString(Keldra2::Xml::FormatFloat(float(i) * 0.0001f)) +
                    "</float>\n";
    // The marker is replaced together with its line end, because each identity line already brings
    // its own. Every occurrence is replaced, one per curve table.
    golden.replace("@IDENTITY@\n", identity);
    // Must come after the tables are filled in, so that their lines get CR LF too.
    golden.replace("\n", "\r\n");
    // A text file usually ends with a line end, but the writer stops right after the closing tag.
    // By now that line end is two bytes long.
    if (golden.endsWith("\r\n")) golden.chop(2);
    QTemporaryDir dir;
    const QString out = dir.filePath("default.qcs");
    ColorInfo().SaveToFile(out);
    const QByteArray written = ReadAll(out);
    EXPECT_TRUE(written == golden) << "first difference at byte "
                                   << std::mismatch(written.begin(), written.end(), golden.begin()).first -
                                          written.begin();
}

TEST_F(ColorInfoTest, DefaultsAndClamps) {
    ColorInfo c;
    EXPECT_FALSE(c.ColorMatrix12());

    struct Case {
        const char* what;
        std::function<void(ColorInfo&)> set;
        std::function<float(const ColorInfo&)> get;
        float want;
    };
    // Each row sets one value beyond one end of its range and names the limit expected: exposure
    // 12 gives 10, one aperture side gives 3. The last row shows a setter that passes -40 through.
    // Integer settings are cast to float so that one table serves all.
    const Case cases[] = {
        {"Exposure", [](ColorInfo& i) { i.SetExposure(12); }, [](const ColorInfo& i) { return i.Exposure(); },
         10},
        {"Offset", [](ColorInfo& i) { i.SetOffset(-3); }, [](const ColorInfo& i) { return i.Offset(); }, -1},
        {"Contrast", [](ColorInfo& i) { i.SetContrast(20); }, [](const ColorInfo& i) { return i.Contrast(); },
         10},
        {"Gamma", [](ColorInfo& i) { i.SetGamma(0); }, [](const ColorInfo& i) { return i.Gamma(); }, 0.1f},
        {"Saturation", [](ColorInfo& i) { i.SetSaturation(-11); },
         [](const ColorInfo& i) { return i.Saturation(); }, -10},
        {"ApertureSides", [](ColorInfo& i) { i.SetApertureSides(1); },
         [](const ColorInfo& i) { return float(i.ApertureSides()); }, 3},
        {"IccRenderingIntent", [](ColorInfo& i) { i.SetIccRenderingIntent(7); },
         [](const ColorInfo& i) { return float(i.IccRenderingIntent()); }, 3},
        {"BloomSaturation", [](ColorInfo& i) { i.SetBloomSaturation(3); },
         [](const ColorInfo& i) { return i.BloomSaturation(); }, 2},
        {"VignetteFalloff", [](ColorInfo& i) { i.SetVignetteFalloff(2); },
         [](const ColorInfo& i) { return i.VignetteFalloff(); }, 1},
        {"LUTWeight", [](ColorInfo& i) { i.SetLUTWeight(-1); },
         [](const ColorInfo& i) { return i.LUTWeight(); }, 0},
        {"IccWeight", [](ColorInfo& i) { i.SetIccWeight(1.5f); },
         [](const ColorInfo& i) { return i.IccWeight(); }, 1},
        {"BlurSharpen (no clamp)", [](ColorInfo& i) { i.SetBlurSharpen(-40); },
         [](const ColorInfo& i) { return i.BlurSharpen(); }, -40},
    };
    for (const Case& k : cases) {
        // A fresh instance per row keeps one setting from affecting the next.
        ColorInfo i;
        k.set(i);
        EXPECT_EQ(k.get(i), k.want) << k.what;
    }

    // A setter that only acts on a change leaves the validity flag alone.
    c.SetDoFApertureValid(true);
    // The flag survives only because 5 is already the number of sides. If that default changes,
    // this check fails; the 7 below is a real change and clears the flag.
    c.SetApertureSides(5);
    EXPECT_TRUE(c.DoFApertureValid());
    c.SetApertureSides(7);
    EXPECT_FALSE(c.DoFApertureValid());
    c.SetGlareSourceValid(true);
    c.SetGlareSourceName(QStringLiteral("Z"));
    EXPECT_FALSE(c.GlareSourceValid());
    c.SetRLUTValid(true);
    // Unlike the number of sides, a table is not compared first: setting the same table again
    // still clears its flag.
    c.SetR_LUT(c.R_LUT());
    EXPECT_FALSE(c.RLUTValid());
}

// Compares the first seven coefficients: three pairs, one per channel, then the offset. In the
// rows that leave saturation alone the second of each pair is 0; at saturation 0 both are the
// channel's grey weight, and the three weights add up to 1.
TEST_F(ColorInfoTest, ColorMatrix) {
    struct Case {
        const char* what;
        std::function<void(ColorInfo&)> set;
        std::array<float, 7> want;
    };
    // White balance divides by each channel and normalises by the mean. Red 0.001 and green and
    // blue 1 give reciprocals 1000, 1 and 1, with mean 1002 / 3 = 334. So red becomes 1000 / 334,
    // about 2.994, and the others 1 / 334, about 0.003.
    const float wr = 1000.0f / (1002.0f / 3.0f), wo = 1.0f / (1002.0f / 3.0f);
    const Case cases[] = {
        {"temperature 1", [](ColorInfo& c) { c.SetTemperature(1); }, {0.96f, 0, 0.99f, 0, 1.05f, 0, 0}},
        {"exposure 1", [](ColorInfo& c) { c.SetExposure(1); }, {2, 0, 2, 0, 2, 0, 0}},
        {"offset", [](ColorInfo& c) { c.SetOffset(-0.1f); }, {1, 0, 1, 0, 1, 0, -0.1f}},
        {"saturation 0",
         [](ColorInfo& c) { c.SetSaturation(0); },
         {0.3086f, 0.3086f, 0.6094f, 0.6094f, 0.0820f, 0.0820f, 0}},
        {"white balance red 0 counts as 0.001",
         [](ColorInfo& c) { c.SetWhiteBalanceR(0); },
         {wr, 0, wo, 0, wo, 0, 0}},
    };
    for (const Case& k : cases) {
        ColorInfo c;
        c.SetMatrixEnabled(true);
        k.set(c);
        // Fatal, because the loop below dereferences the matrix.
        ASSERT_TRUE(c.ColorMatrix12()) << k.what;
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR((*c.ColorMatrix12())[i], k.want[i], 1e-5) << k.what << " c" << i;
        // Switching the matrix off removes it even though the setting itself is still changed.
        c.SetMatrixEnabled(false);
        EXPECT_FALSE(c.ColorMatrix12()) << k.what;
    }
    ColorInfo c;
    c.SetWhiteBalanceR(2);
    c.SetWhiteBalanceG(1);
    c.SetWhiteBalanceB(0.5f);
    // Each channel is divided by the largest and scaled to 255, with the fraction cut off: 2 gives
    // 255, 1 gives 127.5 and so 127, 0.5 gives 63.75 and so 63.
    EXPECT_EQ(c.GetNormalizedWhiteBalanceColor(), QColor(255, 127, 63));
}

TEST_F(ColorInfoTest, SharingBetweenImages) {
    ColorInfo& global = ColorInfo::Global();
    EXPECT_FALSE(global.IsUnique());
    // Node handle 0 stands for no view and is refused with an exception instead of getting an
    // entry.
    EXPECT_THROW(ColorInfo::ViewColorInfos().GetColorInfoByNodeHandle(0), std::invalid_argument);
    // Set before view 42 is first asked for: a new view entry starts with the global settings, so
    // it shows exposure 2 below.
    global.SetExposure(2);
    ColorInfo* view = ColorInfo::ViewColorInfos().GetColorInfoByNodeHandle(42);
    // Asking again returns the same object, so changes made through one pointer are seen by all
    // users of that view.
    EXPECT_EQ(view, ColorInfo::ViewColorInfos().GetColorInfoByNodeHandle(42));
    EXPECT_EQ(view->Exposure(), 2);
    EXPECT_FALSE(view->IsUnique());
    global.SetDoFZSourceValid(true);
    // An arbitrary number that no loaded transform stands behind; it only shows that a clone
    // carries the id along, while the validity flag is not carried.
    global.SetIccTransformId(1234);
    auto clone = global.Clone();
    EXPECT_TRUE(clone->IsUnique());
    EXPECT_FALSE(clone->DoFZSourceValid());
    EXPECT_EQ(clone->IccTransformId(), 1234);
    EXPECT_EQ(clone->Exposure(), 2);
    // Copying settings in announces it once, so the colour form shows them.
    int refreshes = 0;
    // The lambda is called directly during the signal, so the count is final as soon as CopyFrom
    // returns.
    QMetaObject::Connection c =
        QObject::connect(&ColorInfoEvents::Instance(), &ColorInfoEvents::UpdateUI, [&] { ++refreshes; });
    view->CopyFrom(*clone);
    // The sender outlives this test and the lambda refers to a local counter, so the connection
    // has to end here.
    QObject::disconnect(c);
    EXPECT_EQ(refreshes, 1);
    // Puts the global instance back for later tests; the made-up transform id in particular must
    // not stay behind.
    global.SetExposure(0);
    global.SetDoFZSourceValid(false);
    global.SetIccTransformId(0);
}

TEST_F(ColorInfoTest, QcsFileReadsAndWritesBackIdentically) {
    QTemporaryDir dir;
    const QString lutPath = dir.filePath("look.cube");
    // An identity cube with two steps per axis, eight entries with red changing fastest. It has to
    // exist before the settings are loaded, because loading them also loads the cube.
    WriteAll(lutPath,
             "TITLE \"look\"\r\nLUT_3D_SIZE 2\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n1 1 0\r\n0 0 1\r\n1 0 1\r\n0 1 "
             "1\r\n1 1 1\r\n");
    const QByteArray fixture = Fixture(lutPath);
    const QString in = dir.filePath("in.qcs"), out = dir.filePath("out.qcs");
    WriteAll(in, fixture);

    ColorInfo c;
    c.LoadFromFile(in);
    EXPECT_EQ(c.Offset(), 1e-05f);
    EXPECT_EQ(c.Exposure(), 1.5f);
    EXPECT_FALSE(c.ChromaticGreen());
    EXPECT_EQ(c.ApertureSides(), 6);
    EXPECT_EQ(c.IccRenderingIntent(), 1);
    EXPECT_EQ(c.GetCurvesInfo().Points[0].size(), 3);
    ASSERT_TRUE(c.LUT3D());
    EXPECT_EQ(c.LUT3D()->Name, QStringLiteral("look"));
    // The id is not part of the file, so a non-zero one shows that the cube itself was loaded and
    // not just its name.
    EXPECT_NE(c.LUT3D()->ID, 0);
    c.SaveToFile(out);
    const QByteArray written = ReadAll(out);
    EXPECT_EQ(written.size(), fixture.size());
    EXPECT_TRUE(written == fixture) << "first difference at byte "
                                    << std::mismatch(written.begin(), written.end(), fixture.begin()).first -
                                           written.begin();
    EXPECT_TRUE(errors.isEmpty());

    // The write goes to a new file renamed into place: a second name of the
    // old file keeps the old bytes, and no temporary file is left behind.
    const QString link = dir.filePath("link.qcs");
    // A hard link shares the file's data, so writing in place would change both names. The leading
    // colons are needed because the local variable hides the function.
    ASSERT_EQ(::link(out.toUtf8().constData(), link.toUtf8().constData()), 0);
    c.SetExposure(-1);
    c.SaveToFile(out);
    EXPECT_TRUE(ReadAll(link) == fixture);
    EXPECT_FALSE(ReadAll(out) == fixture);
    // The complete listing would reveal a leftover temporary file under some other name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"in.qcs", "link.qcs", "look.cube", "out.qcs"}));
    c.LUT3D()->DeleteLUT();

    // Clamps apply on reading; a missing Gamma is the host's; other names are ignored.
    WriteAll(in,
             "<?xml version=\"1.0\"?><ColorInfo><Contrast>20</Contrast><Whatever>1</Whatever>"
             "<IccWeight>5E-01</IccWeight></ColorInfo>");
    ColorInfo d;
    // Set away from 1.8 first, so the check below can tell a value taken from the host from one
    // that was merely kept.
    d.SetGamma(3);
    d.LoadFromFile(in);
    EXPECT_EQ(d.Contrast(), 10);
    EXPECT_EQ(d.Gamma(), 1.8f);
    EXPECT_EQ(d.IccWeight(), 0.5f);

    // A failed load is reported by an exception.
    EXPECT_THROW(d.LoadFromFile(dir.filePath("none.qcs")), std::runtime_error);
    WriteAll(in, "<ColorInfo><Contrast>2</Contr");
    EXPECT_THROW(d.LoadFromFile(in), std::runtime_error);
    // The cut-off text held a contrast of 2; the old 10 remains, so a failed read leaves this
    // setting alone.
    EXPECT_EQ(d.Contrast(), 10);
}

// NaN passes every clamp: read from a file it becomes the setting's default.
TEST_F(ColorInfoTest, NotANumberReadsAsTheDefault) {
    QTemporaryDir dir;
    const QString in = dir.filePath("nan.qcs");
    WriteAll(in,
             "<?xml version=\"1.0\"?><ColorInfo><Exposure>NaN</Exposure><Gamma>NaN</Gamma>"
             "<VignetteIntensity>NaN</VignetteIntensity><ApertureRoundness>NaN</ApertureRoundness>"
             "<WhiteBalanceR>NaN</WhiteBalanceR><WhiteBalanceG>INF</WhiteBalanceG></ColorInfo>");
    ColorInfo c;
    // Starting values other than the defaults prove that NaN resets a setting and isn't just
    // skipped.
    c.SetExposure(2);
    c.SetGamma(3);
    c.LoadFromFile(in);
    EXPECT_EQ(c.Exposure(), 0.0f);
    EXPECT_EQ(c.Gamma(), 1.8f);
    EXPECT_EQ(c.VignetteIntensity(), 0.0f);
    EXPECT_EQ(c.ApertureRoundness(), 0.2f);
    EXPECT_EQ(c.WhiteBalanceR(), 1.0f);
    // Infinity is kept, unlike NaN. Red and blue become 1 / INF = 0; green becomes INF / INF,
    // which is NaN and must also end up as 0.
    EXPECT_EQ(c.GetNormalizedWhiteBalanceColor(), QColor(0, 0, 0));  // (1, INF, 1) over its INF maximum
}

// Read settings are sent to the plug-in again (flags cleared), and a curve
// table of the wrong length never replaces a whole one.
TEST_F(ColorInfoTest, ReadSettingsClearTheirFlagsAndKeepWholeTables) {
    // All flags are true and the red table has only two entries, so both rules are tested by one
    // text.
    QByteArray xml =
        "<?xml version=\"1.0\"?><ColorInfo><RLUTValid>true</RLUTValid><GLUTValid>true</GLUTValid>"
        "<BLUTValid>true</BLUTValid><RGBLUTValid>true</RGBLUTValid>"
        "<R_LUT><float>0.5</float><float>0.25</float></R_LUT>"
        "<DoFApertureValid>true</DoFApertureValid><DoFZSourceValid>true</DoFZSourceValid>"
        "<GlareSourceValid>true</GlareSourceValid></ColorInfo>";
    // Shared by both ways of reading. The fatal size check protects the access to entry 5000,
    // which is 5000 * 0.0001 = 0.5 in the identity.
    auto check = [](const ColorInfo& c) {
        EXPECT_FALSE(c.RLUTValid() || c.GLUTValid() || c.BLUTValid() || c.RGBLUTValid());
        EXPECT_FALSE(c.DoFApertureValid() || c.DoFZSourceValid() || c.GlareSourceValid());
        ASSERT_EQ(c.R_LUT().size(), size_t(ColorInfo::NUM_LUT_VALUES));
        EXPECT_EQ(c.R_LUT()[5000], 0.5f);  // the identity it had
    };
    SCOPED_TRACE("a .qcs read into a new instance");
    check(*ColorInfo::FromXml(xml));

    // Turns the same text into a container with one view, key 3, by swapping the outer tags. The
    // replacements match literally, so they must be kept in step with the opening of xml above.
    QByteArray views = xml;
    views.replace("<?xml version=\"1.0\"?><ColorInfo>",
                  "<ColorInfoByViewContainer><Values><ColorInfoByViewEntry><Key>3</Key><Value>");
    views.replace("</ColorInfo>", "</Value></ColorInfoByViewEntry></Values></ColorInfoByViewContainer>");
    ColorInfoByViewContainer container;
    container.LoadFromString(QStringLiteral("B64") + QString::fromLatin1(views.toBase64()));
    ASSERT_EQ(container.Values().size(), 1u);
    SCOPED_TRACE("per-view settings from a scene string");
    check(*container.Values()[0].Value);

    ColorInfo c;
    c.SetRLUTValid(true);
    // The setter guards the length just as reading does: three entries are refused and the whole
    // table stays.
    c.SetR_LUT(ColorInfo::Table(3, 1.0f));
    EXPECT_EQ(c.R_LUT().size(), size_t(ColorInfo::NUM_LUT_VALUES));
}

TEST_F(ColorInfoTest, SceneStrings) {
    ColorInfo c;
    c.SetExposure(-2.5f);
    // Contains markup characters and quotes, which must be escaped on writing and restored on
    // reading.
    c.SetZSourceName(QStringLiteral("Z <depth> & \"more\""));
    // These coordinates are exact in binary, so the curves can be compared for equality after the
    // trip through text.
    c.GetCurvesInfo().Points[2] = {QPointF(0, 0.25), QPointF(0.5, 0.625), QPointF(1, 0.75)};
    const QString s = c.Serialize();
    ASSERT_TRUE(s.startsWith(QStringLiteral("B64")));
    const QByteArray xml = QByteArray::fromBase64(s.mid(3).toLatin1());
    // Scene strings carry neither a byte-order mark nor a line end between declaration and root,
    // unlike the file form.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><ColorInfo xmlns:xsi="));
    EXPECT_FALSE(xml.contains('\n'));

    // Reading accepts the encoded string as well as the bare XML.
    for (const QString& form : {s, QString::fromUtf8(xml)}) {
        ColorInfo d;
        d.LoadFromString(form);
        EXPECT_EQ(d.Exposure(), -2.5f);
        EXPECT_EQ(d.ZSourceName(), c.ZSourceName());
        EXPECT_EQ(d.GetCurvesInfo(), c.GetCurvesInfo());
        // Comparing the full XML also covers the settings not checked one by one.
        EXPECT_EQ(d.ToXml(true), c.ToXml(true));
    }

    // Per-view settings, with the zero characters stored strings may carry.
    ColorInfoByViewContainer views;
    views.GetColorInfoByNodeHandle(7)->SetExposure(3);
    views.GetColorInfoByNodeHandle(9)->SetSRGB(true);
    // The zero characters follow the base64 text and must not spoil its decoding.
    QString stored = views.Serialize() + QString(3, QChar(0));
    ColorInfoByViewContainer back;
    // An entry that is not in the string. Only two values are left afterwards, so loading replaces
    // the container's content and doesn't merge into it.
    back.GetColorInfoByNodeHandle(100);
    back.LoadFromString(stored);
    const auto values = back.Values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Key, 7);
    EXPECT_EQ(values[0].Value->Exposure(), 3);
    EXPECT_EQ(values[1].Key, 9);
    EXPECT_TRUE(values[1].Value->SRGB());
}

TEST_F(ColorInfoTest, IccProfiles) {
    QTemporaryDir dir;
    // Id 0 means that no transform is loaded, so asking for its users is an error.
    EXPECT_THROW(IccManager::IsIccReferenced(0), std::invalid_argument);

    // A grey profile: no transform, the file name cleared, the message shown.
    ColorInfo c;
    c.SetIccFilename(QString::fromStdString(GreyProfile(dir)));
    c.LoadIccProfile(false);
    EXPECT_EQ(c.IccTransformId(), 0);
    EXPECT_EQ(c.IccFilename(), QStringLiteral(""));
    // Fatal, since the checks below read the first message.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Failed to load ICC file (code 9):\r\n\r\n")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("\r\nThe profile must be in RGB color space.\r\n")));

    // A clone on the clipboard keeps the transform of its source alive.
    ColorInfo& global = ColorInfo::Global();
    global.SetIccFilename(QString::fromStdString(RgbProfile(dir)));
    global.LoadIccProfile();
    const int first = global.IccTransformId();
    ASSERT_NE(first, 0);
    // The clipboard takes over the clone, which carries the same transform id as the global
    // instance.
    ColorInfo::SetClipboardBuffer(global.Clone());
    EXPECT_TRUE(IccManager::IsIccReferenced(first));
    // Loading the same file again makes a new transform. The old one would lose its only user here
    // if the clone did not still refer to it.
    global.LoadIccProfile();
    const int second = global.IccTransformId();
    EXPECT_NE(second, first);
    EXPECT_NE(Keldra2::IccLatticeId(first), 0);
    ColorInfo::SetClipboardBuffer(nullptr);
    global.SetIccFilename(QStringLiteral(""));
    // The second transform was used by the global instance alone, so it is released at once and
    // its lattice is gone.
    global.LoadIccProfile();
    EXPECT_EQ(global.IccTransformId(), 0);
    EXPECT_EQ(Keldra2::IccLatticeId(second), 0);
    // The clone that held the first transform is gone, so the test deletes the transform itself
    // and leaves nothing in the engine.
    DeleteIccTransform(first);
}
