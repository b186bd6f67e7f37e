// GoogleTest with a QApplication, so that widgets, fonts and painting work offscreen.
#include "tests/common/qt_test_main.h"

int main(int argc, char** argv) { return keldra_test::RunQtTests(argc, argv); }
