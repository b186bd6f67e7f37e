// The ".cube" parser: the cases of real files and the ones that must fail
// with a clear text, and the LUT's reference check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/processing/lut_store.h"
#include "tests/common/child_process.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/ColorCorrection/LutManager.h"

using namespace Keldra2::ColorCorrection;

namespace {

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

const QByteArray kSamples2 = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n0.5 0.25 0.125\n";

QString ErrorOf(const QString& path) {
    try {
        auto lut = LutManager::ParseCube3DLUTFile(path);
        lut->DeleteLUT();
    } catch (const LutError& e) {
        return e.text;
    }
    return QString();
}

}  // namespace

// Every line end a file may use, mixed too, gives the same LUT.
TEST(LutManager, ReadsEveryLineEnd) {
    QTemporaryDir dir;
    const QByteArray lf = "TITLE \"ends\"\nLUT_3D_SIZE 2\n" + kSamples2;
    QByteArray mixed = lf;
    mixed.replace("0 1 0\n", "0 1 0\r\n").replace("1 1 0\n", "1 1 0\r");
    for (const QByteArray& text :
         {lf, QByteArray(lf).replace('\n', '\r'), QByteArray(lf).replace("\n", "\r\n"), mixed}) {
        SCOPED_TRACE(text.left(24).toStdString());
        auto lut = LutManager::ParseCube3DLUTFile(Write(dir, "ends.cube", text));
        EXPECT_EQ(lut->Name, QStringLiteral("ends"));
        EXPECT_EQ(lut->Size, 2);
        EXPECT_EQ(lut->Values[(size_t(1) * 9 + 1 * 3 + 1) * 3 + 1], 0.25f);
        lut->DeleteLUT();
    }
}

TEST(LutManager, ReadsSizeTwoAndPadsTheLattice) {
    QTemporaryDir dir;
    // CR LF line ends, a comment, samples before the size (ignored) and a
    // short line.
    QByteArray text =
        "# made by hand\r\nTITLE \"Two \"\"points\"\r\n0.9 0.9 0.9\r\n\r\nLUT_3D_SIZE 2\r\n" + kSamples2;
    text.replace("\n", "\r\n");
    text.replace("\r\r\n", "\r\n");
    const QString path = Write(dir, "two.cube", text);
    auto lut = LutManager::ParseCube3DLUTFile(path);
    EXPECT_EQ(lut->Name, QStringLiteral("Two \"\"points"));
    EXPECT_EQ(lut->Filename, path);
    EXPECT_EQ(lut->Size, 2);
    ASSERT_EQ(lut->Values.size(), 27u * 3);
    EXPECT_NE(lut->ID, 0);
    auto entry = [&](int r, int g, int b) { return &lut->Values[(size_t(b) * 9 + g * 3 + r) * 3]; };
    for (int b = 0; b <= 2; ++b)
        for (int g = 0; g <= 2; ++g)
            for (int r = 0; r <= 2; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(entry(r, g, b)[k], entry(std::min(r, 1), std::min(g, 1), std::min(b, 1))[k]);
    EXPECT_EQ(entry(1, 1, 1)[0], 0.5f);
    EXPECT_EQ(entry(2, 2, 2)[2], 0.125f);
    // The lattice is in the plug-in under that id.
    EXPECT_TRUE(Keldra2::PrepareUserLut(0, 1.0f, lut->ID));
    lut->DeleteLUT();
    EXPECT_EQ(lut->ID, 0);
}

TEST(LutManager, HeaderLinesAndErrors) {
    QTemporaryDir dir;
    const QString domain = QStringLiteral(
        "Non-default domain found.\r\nCurrently, only LUTs within domain 0.0-1.0 are supported.");
    const QString format = QStringLiteral("Input string was not in a correct format.");
    struct Case {
        const char* what;
        QByteArray text;
        QString error;  // empty: parses
    };
    const Case cases[] = {
        {"DOMAIN lines at their defaults",
         "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1.0 1 1\nLUT_3D_SIZE 2\n" + kSamples2,
         {}},
        {"DOMAIN_MIN with two numbers", "DOMAIN_MIN 0 0\nLUT_3D_SIZE 2\n" + kSamples2, {}},
        {"DOMAIN_MAX with two numbers", "DOMAIN_MAX 1 1\nLUT_3D_SIZE 2\n" + kSamples2, domain},
        {"DOMAIN_MAX other than 1", "LUT_3D_SIZE 2\nDOMAIN_MAX 2 2 2\n" + kSamples2, domain},
        {"DOMAIN_MIN other than 0", "DOMAIN_MIN -0.5 0 0\nLUT_3D_SIZE 2\n" + kSamples2, domain},
        {"LUT_1D_SIZE first", "LUT_1D_SIZE 4\nLUT_3D_SIZE 2\n" + kSamples2, "1D LUTs are not supported."},
        {"LUT_1D_SIZE last", "LUT_3D_SIZE 2\n" + kSamples2 + "LUT_1D_SIZE 4\n", "1D LUTs are not supported."},
        {"double space", "LUT_3D_SIZE 2\n" + kSamples2 + "0  0 0\n", format},
        {"sample line of one number", "LUT_3D_SIZE 2\n0.5\n", format},
        {"size line without a number", "LUT_3D_SIZE\n" + kSamples2, format},
        {"no header", kSamples2,
         "CUBE initialization header not found. This is probably not an Iridas CUBE file."},
        {"too few samples", "LUT_3D_SIZE 2\n0 0 0\n1 1 1\n",
         "Invalid amount of values in CUBE file.\r\nExpected: 24\r\nGot: 6"},
        {"size 0", "LUT_3D_SIZE 0\n", "Invalid LUT_3D_SIZE: 0. The size must be 1 to 256."},
        {"size 257", "LUT_3D_SIZE 257\n", "Invalid LUT_3D_SIZE: 257. The size must be 1 to 256."},
        {"size whose count overflows 32 bits", "LUT_3D_SIZE 1300\n",
         "Invalid LUT_3D_SIZE: 1300. The size must be 1 to 256."},
    };
    int serial = 0;
    for (const Case& c : cases) {
        const QString path = Write(dir, QStringLiteral("c%1.cube").arg(serial++), c.text);
        EXPECT_EQ(ErrorOf(path), c.error) << c.what;
    }
}

TEST(LutManager, NamesAndFiles) {
    QTemporaryDir dir;
    // No TITLE (or a bare one): the file name.
    for (const QByteArray& head : {QByteArray(), QByteArray("TITLE\n")}) {
        const QString path = Write(dir, "look.cube", head + "LUT_3D_SIZE 2\n" + kSamples2);
        auto lut = LutManager::ParseCube3DLUTFile(path);
        EXPECT_EQ(lut->Name, QStringLiteral("look.cube"));
        lut->DeleteLUT();
    }
    const QString missing = dir.filePath("missing.cube");
    EXPECT_EQ(ErrorOf(missing), QStringLiteral("LUT file: %1 not found.").arg(missing));
    // Only regular files: a folder, and a pipe whose read would never end.
    const QString fifo = dir.filePath("pipe.cube");
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    for (const QString& p : {dir.path(), fifo})
        EXPECT_EQ(ErrorOf(p), QStringLiteral("LUT file: %1 is not a regular file.").arg(p));
}

TEST(LutManager, ReferenceCheck) {
    EXPECT_THROW(LutManager::IsLutReferenced(nullptr), std::invalid_argument);
    QTemporaryDir dir;
    const QString path = Write(dir, "ref.cube", "LUT_3D_SIZE 2\n" + kSamples2);
    ColorInfo& global = ColorInfo::Global();
    global.SetLUT3DFile(path);
    global.Load3DLut();
    ASSERT_TRUE(global.LUT3D());
    std::shared_ptr<Cube3DLUT> first = global.LUT3D();
    EXPECT_TRUE(LutManager::IsLutReferenced(first.get()));

    // A copy on the clipboard keeps the LUT alive when the global settings
    // load another one; once nothing holds it, it is freed.
    ColorInfo::SetClipboardBuffer(global.Clone());
    EXPECT_EQ(ColorInfo::ClipboardBuffer()->LUT3D(), first);
    global.Load3DLut();
    EXPECT_NE(global.LUT3D(), first);
    EXPECT_NE(first->ID, 0);
    EXPECT_TRUE(Keldra2::PrepareUserLut(0, 1.0f, first->ID));
    ColorInfo::SetClipboardBuffer(nullptr);
    std::shared_ptr<Cube3DLUT> second = global.LUT3D();
    const int secondId = second->ID;
    global.SetLUT3DFile(QString());
    global.Load3DLut();
    EXPECT_FALSE(global.LUT3D());
    EXPECT_EQ(second->ID, 0);
    EXPECT_FALSE(Keldra2::PrepareUserLut(0, 1.0f, secondId));
    first->DeleteLUT();
}

// The child's half of the next test: parses the file with little memory to
// spare; 42 when the count error comes instead of running out of memory.
TEST(LutManager, ChildParsesSurplusLinesInLittleMemory) {
    const char* path = keldra_test::ChildArg();
    if (!path) GTEST_SKIP() << "runs only as the child of SurplusSampleLinesAreCountedNotKept";
    if (!keldra_test::LimitAddressSpaceGrowth(8 << 20)) _exit(2);
    try {
        LutManager::ParseCube3DLUTFile(QString::fromUtf8(path));
    } catch (const LutError& e) {
        _exit(e.text.endsWith(QStringLiteral("Got: 3000024")) ? 42 : 3);
    } catch (const std::bad_alloc&) {
        _exit(4);
    }
    _exit(5);
}

// A million surplus sample lines after a complete table: the error counts
// them, but the parser keeps no more values than the header announces.
TEST(LutManager, SurplusSampleLinesAreCountedNotKept) {
#if defined(__SANITIZE_ADDRESS__)
    // A million lines take minutes under the address sanitizer, and its shadow
    // memory blurs an address-space limit; the normal build runs this.
    GTEST_SKIP() << "not under the address sanitizer";
#endif
    QTemporaryDir dir;
    QByteArray text = "LUT_3D_SIZE 2\n" + kSamples2;
    text += QByteArray("0 0 0\n").repeated(1000000);
    const QString path = Write(dir, "surplus.cube", text);
    EXPECT_EQ(
        keldra_test::RunTestInChild("LutManager.ChildParsesSurplusLinesInLittleMemory", path.toStdString()),
        42);
}
