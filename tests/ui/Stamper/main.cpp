// GoogleTest with a QApplication (offscreen) and the shipped font loaded, so
// that stamps draw the same glyphs on every machine.
#include <QFontDatabase>
#include <cstdio>

#include "tests/common/qt_test_main.h"

int main(int argc, char** argv) {
    return keldra_test::RunQtTests(argc, argv, [] {
        if (QFontDatabase::addApplicationFont(QStringLiteral(KELDRA_STAMP_FONT)) >= 0) return true;
        std::fprintf(stderr, "The test font %s is missing (tools/install-deps installs it).\n",
                     KELDRA_STAMP_FONT);
        return false;
    });
}
