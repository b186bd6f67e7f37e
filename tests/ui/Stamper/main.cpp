// GoogleTest with a QApplication (offscreen) and the shipped font loaded, so
// that stamps draw the same glyphs on every machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QFontDatabase::addApplicationFont(QStringLiteral(KELDRA_STAMP_FONT)) < 0) {
        std::fprintf(stderr, "The test font %s is missing (tools/install-deps installs it).\n",
                     KELDRA_STAMP_FONT);
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
