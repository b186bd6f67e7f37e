// The main of every GoogleTest program that needs a QApplication: offscreen
// unless the caller chose a platform, and a host home of the process's own.
// ctest runs the tests of one program side by side, each in its own process; a
// shared home would let one test's root reload another test's history cache
// files or read its settings file.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace keldra_test {

// `prepare` runs once the application exists; false ends the program with 1.
inline int RunQtTests(int argc, char** argv, const std::function<bool()>& prepare = {}) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString base = qEnvironmentVariableIsSet("KELDRA_HOST_HOME")
                             ? qEnvironmentVariable("KELDRA_HOST_HOME")
                             : QDir::tempPath();
    QDir().mkpath(base);
    QTemporaryDir home(base + QStringLiteral("/run-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "No private host home under %s\n", qPrintable(base));
        return 1;
    }
    qputenv("KELDRA_HOST_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    if (prepare && !prepare()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace keldra_test
