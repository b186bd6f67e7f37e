/*
 * Checks the UI helpers against exact expected values: channel names, prefixed base64 text,
 * rounding of rectangles and DPI sizes, machine information, composite format strings and the
 * logger. The plain tests call the helpers directly; those that change the static DPI factor or
 * the registry file save the old value and put it back at their end. The logger tests share a
 * fixture because the logging mode and the listener are global: it clears both before a test and
 * sets mode 0 again after it.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/exports.h"
#include "platform/maxscript/listener.h"
#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"
#include "ui/Dpi.h"
#include "ui/Format.h"
#include "ui/Helpers.h"
#include "ui/SystemInfo.h"
#include "ui/history/Logger.h"

using namespace Keldra2;

TEST(Helpers, GBufferDisplayStrings) {
    const char* names[] = {
        "Z-Depth",    "Material ID", "Object ID", "UV Coordinates", "Normal",   "RealPixel Color", "Coverage",
        "Background", "Render ID",   "Color",     "Transparency",   "Velocity", "Weight",          "Mask"};
    // The array index is the bit position, so bit 4 asks for 1 << 4 = 16 and expects "Normal".
    // Reordering the names breaks the pairing.
    for (int bit = 0; bit < 14; ++bit)
        EXPECT_EQ(Helpers::GetGBufferDisplayString(1 << bit), QString::fromLatin1(names[bit])) << bit;
    // A name belongs to exactly one bit: 3 and 6 combine two bits, 16384 is 1 << 14, one past the
    // last name, and -1 has all bits set.
    for (int other : {0, 3, 6, 16384, -1})
        EXPECT_EQ(Helpers::GetGBufferDisplayString(other), QStringLiteral("Unknown"));
}

TEST(Helpers, Base64Forms) {
    EXPECT_EQ(Helpers::EncodeBase64(QString()), QStringLiteral("B64"));
    EXPECT_EQ(Helpers::EncodeBase64(QStringLiteral("<a/>")), QStringLiteral("B64PGEvPg=="));
    // UTF-8 bytes, no byte-order mark.
    EXPECT_EQ(Helpers::EncodeBase64(QStringLiteral("Ä")), QStringLiteral("B64w4Q="));
    // The explicit length 2 keeps the leading zero byte, which would otherwise end the data as a
    // string terminator.
    EXPECT_EQ(Helpers::EncodeBase64(QByteArray("\x00\xff", 2)), QStringLiteral("B64AP8="));
    for (const QString& text :
         {QStringLiteral(""), QStringLiteral("<ColorInfo exposure=\"1.5\"/>"), QStringLiteral("日本 ü")})
        EXPECT_EQ(Helpers::DecodeBase64(Helpers::EncodeBase64(text)), text);
    // A line break inside the payload is skipped rather than rejected.
    EXPECT_EQ(Helpers::DecodeBase64(QStringLiteral("B64PGEv\r\nPg==")), QStringLiteral("<a/>"));
    EXPECT_EQ(Helpers::DecodeBase64(QStringLiteral("B64")), QString());
    // In turn: a prefix cut short, six payload characters without the padding to eight, and a
    // character outside the base64 alphabet.
    for (const char* bad : {"B6", "B64PGEvPg", "B64P*Ev"})
        EXPECT_THROW(Helpers::DecodeBase64(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

TEST(Helpers, RectangleConversionRoundsTiesToEven) {
    // 0.25 x 10 = 2.5 -> 2, 0.35 x 10 = 3.5 -> 4, 0.5 x 3 = 1.5 -> 2, 0.5 x 5 = 2.5 -> 2.
    EXPECT_EQ(Helpers::ToAbsoluteRect(QRectF(0.25, 0.35, 0.5, 0.5), 10, 10), QRect(2, 4, 5, 5));
    EXPECT_EQ(Helpers::ToAbsoluteRect(QRectF(0.5, 0.5, 0.5, 0.5), 3, 5), QRect(2, 2, 2, 2));
    EXPECT_EQ(Helpers::ToAbsoluteRect(QRectF(0.1, 0.2, 0.3, 0.4), 1920, 1080), QRect(192, 216, 576, 432));
    EXPECT_EQ(Helpers::ToAbsoluteRect(QRectF(-0.25, 0, 1, 1), 2, 2), QRect(0, 0, 2, 2));  // -0.5 -> 0
    // The way back divides by the same size: 192 / 1920 = 0.1 and 432 / 1080 = 0.4. The quotients
    // need not be exact in binary, hence the float comparison; rounding then recovers the original
    // pixels.
    const QRectF r = Helpers::ToRelativeRect(QRect(192, 216, 576, 432), 1920, 1080);
    EXPECT_FLOAT_EQ(static_cast<float>(r.left()), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(r.height()), 0.4f);
    EXPECT_EQ(Helpers::ToAbsoluteRect(r, 1920, 1080), QRect(192, 216, 576, 432));
}

TEST(Helpers, DpiAtFactorOne) {
    EXPECT_EQ(Dpi::DpiScalingFactor(), 1.0f);
    EXPECT_EQ(Dpi::Scale(15), 15);
    EXPECT_EQ(Dpi::Scale(2.5f), 2.5f);
    EXPECT_EQ(Dpi::Scale(QRect(1, 2, 3, 4)), QRect(1, 2, 3, 4));
    // Ties to even at other factors.
    const float saved = Dpi::dpiScalingFactor;
    // The checks under the changed factor are EXPECTs, which do not return on failure, so the
    // restore below still runs and later tests see the old factor.
    Dpi::dpiScalingFactor = 1.5f;
    EXPECT_EQ(Dpi::Scale(3), 4);  // 4.5
    EXPECT_EQ(Dpi::Scale(5), 8);  // 7.5
    EXPECT_EQ(Dpi::Scale(QSize(20, 32)), QSize(30, 48));
    Dpi::dpiScalingFactor = saved;
}

TEST(Helpers, SystemInfo) {
    SystemInfo info;
    EXPECT_EQ(info.OSPlatform, QStringLiteral("Linux"));
    EXPECT_TRUE(info.OSVersion.startsWith(QStringLiteral("Linux ")));
    EXPECT_GE(info.CPUNumCores.toInt(), 1);
    EXPECT_FALSE(info.PCName.isEmpty());

    // The processor comes from the registry; values stored there stand in for
    // the machine's, so both the good and the failing read are exercised.
    QTemporaryDir dir;
    // From here on the registry calls work on a file in the temporary directory; the former path
    // comes back once the key is closed.
    const std::string savedRegistry = hostwin::RegistryFile();
    hostwin::SetRegistryFile(QDir(dir.path()).filePath(QStringLiteral("registry")).toStdString());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t cpuName[] = L"Test CPU @ 3.00GHz";
    // RegSetValueExW takes the size in bytes, terminator included, which is what sizeof gives for
    // the array; a character count would cut the name.
    RegSetValueExW(key, L"ProcessorNameString", 0, REG_SZ, reinterpret_cast<const BYTE*>(cpuName),
                   sizeof cpuName);
    const DWORD mhz = 2450;
    RegSetValueExW(key, L"~MHz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mhz), sizeof mhz);
    info.ReadCpu();
    EXPECT_EQ(info.CPUType, QStringLiteral("Test CPU @ 3.00GHz"));
    EXPECT_EQ(info.CPUSpeed, QStringLiteral("2.45 Ghz"));
    // Only the speed now has the wrong type, and the name is still readable. Both fields must
    // become unknown all the same, so one failed value also discards the other and the results of
    // the earlier read.
    RegSetValueExW(key, L"~MHz", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"fast"), sizeof L"fast");
    info.ReadCpu();
    EXPECT_EQ(info.CPUType, QStringLiteral("unknown"));
    EXPECT_EQ(info.CPUSpeed, QStringLiteral("unknown"));
    RegCloseKey(key);
    hostwin::SetRegistryFile(savedRegistry);

    EXPECT_EQ(info.MaxReleaseYear(), 0);
    info.SetMaxInfo(QStringLiteral("31.25"), QStringLiteral("3dsmax 2016 64-bit"),
                    QStringLiteral("18000.46.0"));
    EXPECT_EQ(info.MaxReleaseYear(), 2016);
    // The release text still says 2016, so the new year can come only from the version: 27999 /
    // 1000 = 27, and 27 + 1998 = 2025. The division truncates, since rounding would give 2026. In
    // the same way 18000 gives 2016.
    info.MaxVersion = QStringLiteral("27999.1.2");
    EXPECT_EQ(info.MaxReleaseYear(), 2025);
    ASSERT_EQ(SystemInfo::infoStrings.size(), 9);
    EXPECT_EQ(info.GetValue(QStringLiteral("TotalRAM")), QStringLiteral("31.25"));
    EXPECT_EQ(info.GetValue(QStringLiteral("MaxRelease")), QStringLiteral("3dsmax 2016 64-bit"));
    // The listed names double as Qt property names, so a property renamed without its list entry
    // fails here.
    for (const QString& name : SystemInfo::infoStrings)
        EXPECT_EQ(info.GetValue(name), info.property(name.toLatin1()).toString());
    EXPECT_TRUE(info.GetValue(QStringLiteral("pcname")).isEmpty());
    EXPECT_FALSE(info.GetValue(QStringLiteral("Nothing")).isNull());
}

TEST(Helpers, CompositeFormat) {
    EXPECT_EQ(Format(QStringLiteral("Render - {0}x{1}"), 640, 480), QStringLiteral("Render - 640x480"));
    // Arguments can be used out of order and repeatedly, doubled braces become single literal
    // ones, and the F2 specifier leaves a string argument unchanged.
    EXPECT_EQ(Format(QStringLiteral("{1}{0}{{x}}{0:F2}"), QStringLiteral("a"), 2), QStringLiteral("2a{x}a"));
    EXPECT_THROW(Format(QStringLiteral("{2}"), 1), std::invalid_argument);
    EXPECT_THROW(Format(QStringLiteral("a}b")), std::invalid_argument);
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        the_listener->Clear();
        Logger::SetLoggingMode(0);
    }
    void TearDown() override { Logger::SetLoggingMode(0); }
    QTemporaryDir dir_;
};

TEST_F(LoggerTest, ModesAndRange) {
    // Mode 1 sends messages to the listener and mode 0 drops them, so three calls leave two lines.
    Logger::SetLoggingMode(1);
    Logger::Log(QStringLiteral("Image {0} of {1}"), 3, 7);
    Logger::Log(42);
    Logger::SetLoggingMode(0);
    Logger::Log(QStringLiteral("quiet"));
    const auto lines = the_listener->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Keldra: Image 3 of 7");
    EXPECT_EQ(lines[1], L"Keldra: 42");

    // Starting from 2 shows that a rejected mode does not replace the current one.
    Logger::SetLoggingMode(2);
    try {
        Logger::SetLoggingMode(3);
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Mode must be 0, 1 or 2.");
        EXPECT_EQ(e.ParamName, QStringLiteral("LoggingMode"));
    }
    EXPECT_EQ(Logger::LoggingMode(), 2);
    EXPECT_THROW(Logger::SetLoggingMode(-1), ArgumentError);
}

TEST_F(LoggerTest, FileAndMissingFolder) {
    const QString path = dir_.filePath(QStringLiteral("Keldra.log"));
    Logger::SetLoggingMode(2);
    Logger::SetLoggingFile(path);
    EXPECT_EQ(Logger::LoggingFile(), path);
    Logger::Log(QStringLiteral("written to the file"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("written to the file"));

    // It is the folder that has to exist. A refused path keeps the previous file, lowers the mode
    // from 2 to 1 and leaves one listener line naming the folder; that single line also shows that
    // the earlier message went to the file only.
    const QString missing = dir_.filePath(QStringLiteral("gone"));
    Logger::SetLoggingFile(missing + QStringLiteral("/Keldra.log"));
    EXPECT_EQ(Logger::LoggingFile(), path);
    EXPECT_EQ(Logger::LoggingMode(), 1);
    const auto lines = the_listener->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(QString::fromStdWString(lines[0]),
              QStringLiteral(
                  "Keldra: Path %1 does not exist for log file. Reverting to logging to MAXScript listener.")
                  .arg(missing));
}
