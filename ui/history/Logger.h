// The user interface's front of the library's logging: mode and file come from
// the settings, messages go to the library.
#pragma once

#include <QString>
#include <stdexcept>

#include "ui/Format.h"

namespace Keldra2 {

// A value outside its range, with the parameter's name.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(const QString& message, const QString& param)
        : std::invalid_argument(message.toStdString()), ParamName(param) {}
    QString ParamName;
};

class Logger {
public:
    // 0 off, 1 the MAXScript Listener, 2 the log file.
    static int LoggingMode() { return mode; }
    // Throws ArgumentError for anything but 0, 1 or 2.
    static void SetLoggingMode(int value);
    static QString LoggingFile() { return loggingFile; }
    // A file in a missing folder is not taken; in mode 2 logging falls back to the Listener.
    static void SetLoggingFile(const QString& path);

    static void Log(const QString& message);
    static void Log(const char* message) { Log(QString::fromUtf8(message)); }
    template <typename T>
    static void Log(const T& value) {
        Log(ToText(value));
    }
    template <typename... Args>
    static void Log(const QString& format, const Args&... values) {
        if (mode == 0) return;
        Log(Format(format, values...));
    }

    static int mode;
    static QString loggingFile;
};

}  // namespace Keldra2
