// GoogleTest with a QApplication: the viewer's window and the host's offscreen.
#include "tests/common/qt_test_main.h"

int main(int argc, char** argv) { return keldra_test::RunQtTests(argc, argv); }
