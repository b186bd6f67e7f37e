/*
 * Checks the program's texts and images through the generated accessors and through the resource
 * manager behind them. An accessor looks its key up at the time of the call, in the set of the
 * chosen culture, then in that of its language and at last in the neutral set. The culture and the
 * added sets are shared by the process, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>
#include <QLocale>
#include <QRegularExpression>

#include "ui/Resources.h"

using namespace Keldra2;

namespace {

// Undoes the culture changes in its destructor, so it also works when a test leaves early. Declare
// it before the first SetCulture call; otherwise later tests could get German texts.
struct CultureGuard {
    ~CultureGuard() {
        Resources::SetCulture(std::nullopt);
        Resources::ResourceManager().RemoveCultureSet(QStringLiteral("de"));
        Resources::ResourceManager().RemoveCultureSet(QStringLiteral("de-AT"));
    }
};

}  // namespace

// Ties three things together for each key: the entry in the definition file, the accessor of the
// same name and the manager's lookup.
TEST(Strings, EveryKeyResolvesThroughItsAccessor) {
    struct Row {
        const char* key;
        QString (*get)();
    };
    // The definition file is included with a macro that turns an entry into its key as text and a
    // pointer to its accessor. A new entry thus gets a row by itself, but the two counts below
    // have to be raised with it.
    const Row rows[] = {
#define KELDRA2_STRING(key, text) {#key, &Resources::key},
#include "ui/Resources.def"
#undef KELDRA2_STRING
    };
    // The table has one text entry for each key the system reads except the three images.
    EXPECT_EQ(std::size(rows), 220u);
    EXPECT_EQ(Resources::ResourceManager().Keys().size(), 220);
    for (const Row& row : rows) {
        const QString text = row.get();
        // Null means that the key is unknown, while empty is a valid text. Only string1 may be
        // empty, so the two are checked apart.
        EXPECT_FALSE(text.isNull()) << row.key;
        if (QLatin1String(row.key) != QLatin1String("string1")) {
            EXPECT_FALSE(text.isEmpty()) << row.key;
        }
        EXPECT_EQ(text, Resources::ResourceManager().GetString(QString::fromLatin1(row.key), std::nullopt));
    }
    EXPECT_TRUE(Resources::string1().isEmpty());
    EXPECT_TRUE(Resources::ResourceManager().GetString(QStringLiteral("NoSuchKey"), std::nullopt).isNull());
}

// Texts are compared character for character, including spelling, trailing blanks and the numbered
// placeholders that callers fill in. Changing one in the table means changing it here as well.
TEST(Strings, TextsStandAsTheProgramHasThem) {
    EXPECT_EQ(Resources::MessageTitle(), QStringLiteral("Keldra 2.81"));
    EXPECT_EQ(Resources::ExtAppFailedLaunch(), QStringLiteral("Failed to save temorary file."));
    EXPECT_EQ(Resources::HistorySettingsSetPathDesc(),
              QStringLiteral("Set the path to save Keldrahistory data"));
    EXPECT_EQ(Resources::ImageEntryGBUnavailabe(),
              QStringLiteral("G-Buffer channels are not available during rendering."));
    EXPECT_EQ(Resources::BatchApplyCCFilter(), QStringLiteral("KeldraColor Settings (*.qcs)|*.qcs"));
    EXPECT_EQ(Resources::btnSplitTT1(), QStringLiteral("Split A|B vertically"));
    EXPECT_EQ(Resources::btnPSTT1(), QStringLiteral("Send to "));
    EXPECT_EQ(Resources::LUTValueMismatch(),
              QStringLiteral("Invalid amount of values in CUBE file.\r\nExpected: {0}\r\nGot: {1}"));
    EXPECT_EQ(Resources::RootSettingsMismatchA(),
              QStringLiteral("Keldra Settings file is either corrupt or incompatible with this version. "
                             "Error:\r\n\r\n{0}\r\n\r\n{1}\""));
    EXPECT_EQ(Resources::RoolOldVerUninstallFailed().count(QStringLiteral("\r\n")), 3);
    EXPECT_TRUE(Resources::RoolOldVerUninstallFailed().contains(QStringLiteral("keldra.*")));
    // Three parts mean two blank lines between paragraphs.
    EXPECT_EQ(Resources::SettingsVrayForceQuonHelp().split(QStringLiteral("\r\n\r\n")).size(), 3);
    // Line breaks are carriage return and line feed, never a lone line feed.
    for (const QString& key : Resources::ResourceManager().Keys()) {
        const QString text = Resources::ResourceManager().GetString(key, std::nullopt);
        // The pattern finds a line feed whose preceding character is something other than a
        // carriage return.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n")))) << key.toStdString();
    }
}

TEST(Strings, CultureFallsBackToTheNeutralSet) {
    CultureGuard guard;
    // Taken before a culture is set, as the reference for the fallbacks below.
    const QString neutral = Resources::DeleteImage();
    Resources::SetCulture(QLocale(QLocale::German, QLocale::Austria));
    EXPECT_EQ(Resources::DeleteImage(), neutral);
    EXPECT_EQ(Resources::MessageTitle(), QStringLiteral("Keldra 2.81"));

    // A language's own set serves its regions; keys it lacks still come from the neutral set.
    Resources::ResourceManager().AddCultureSet(
        QStringLiteral("de"), {{QStringLiteral("DeleteImage"), QStringLiteral("Bild löschen?")}});
    // The culture is still Austrian German, so this text is found one step up, in the set for the
    // language.
    EXPECT_EQ(Resources::DeleteImage(), QStringLiteral("Bild löschen?"));
    EXPECT_EQ(Resources::DeleteAllImages(), QStringLiteral("Delete all history images?"));
    Resources::ResourceManager().AddCultureSet(
        QStringLiteral("de-AT"), {{QStringLiteral("DeleteImage"), QStringLiteral("Bild weg?")}});
    // The regional set now wins over the language's, without another SetCulture call, so an
    // earlier result is not held on to.
    EXPECT_EQ(Resources::DeleteImage(), QStringLiteral("Bild weg?"));
    Resources::SetCulture(QLocale(QLocale::French, QLocale::France));
    // French has no set here and must not pick up the German ones that are still registered.
    EXPECT_EQ(Resources::DeleteImage(), neutral);
}

TEST(Strings, ImagesAreDrawn) {
    struct Row {
        const char* key;
        int size;
    };
    for (const Row row : {Row{"icon_32", 32}, Row{"open16", 16}, Row{"warning", 16}}) {
        const QImage image = Resources::ResourceManager().GetImage(QString::fromLatin1(row.key));
        ASSERT_FALSE(image.isNull()) << row.key;
        EXPECT_EQ(image.size(), QSize(row.size, row.size)) << row.key;
        // Counts pixels that are at least partly visible. More than an eighth must be, which is
        // 128 of 1024 for the 32 pixel icon and 32 of 256 for the small ones.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(opaque, row.size * row.size / 8) << row.key;
    }
    // The key exists but belongs to a text, so asking for an image gives a null one.
    EXPECT_TRUE(Resources::ResourceManager().GetImage(QStringLiteral("MessageTitle")).isNull());

    const QImage strip = Resources::IconStrip();
    // 6464 / 64 makes 101 square icons side by side, with indexes 0 to 100.
    EXPECT_EQ(strip.size(), QSize(6464, 64));
    EXPECT_EQ(strip.width() % strip.height(), 0);
    // Every icon the toolbar shows has something in it, and distinct uses look distinct.
    auto icon = [&](int i) { return strip.copy(i * 64, 0, 64, 64); };
    for (int i : {0, 1, 4, 5, 16, 17, 24, 28, 36, 38, 48, 56, 78, 82, 95, 100}) {
        const QImage one = icon(i);
        // The blank has the icon's size and format, so the images can differ only in their pixels.
        // An icon that was left undrawn would equal it.
        QImage blank(one.size(), one.format());
        blank.fill(Qt::transparent);
        EXPECT_NE(one, blank) << i;
    }
    EXPECT_NE(icon(16), icon(17));  // enabled and disabled save
    EXPECT_NE(icon(28), icon(56));  // colour correction off and on
}
