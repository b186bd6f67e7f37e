/*
 * Sends log messages to the MAXScript listener in mode 1, to a file in mode 2, and drops them in
 * mode 0. The mode and file name are static, shared by the whole program, and passed on to the
 * native library so that both sides log alike.
 */
#include "ui/history/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

#include "engine/exports.h"

namespace Keldra2 {

int Logger::mode = 0;
QString Logger::loggingFile;

void Logger::SetLoggingMode(int value) {
    // Checked before anything changes, so a bad value leaves both sides in the previous mode.
    if (value < 0 || value > 2)
        throw ArgumentError(QStringLiteral("Mode must be 0, 1 or 2."), QStringLiteral("LoggingMode"));
    mode = value;
    ::SetLoggingMode(value);
}

void Logger::SetLoggingFile(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists()) {
        // The mode changes first, so the message itself already goes to the listener.
        if (mode == 2) {
            SetLoggingMode(1);
            Log(QStringLiteral(
                    "Path {0} does not exist for log file. Reverting to logging to MAXScript listener."),
                folder);
        }
        return;
    }
    loggingFile = path;
    // toWCharArray writes no terminator; the extra zeroed element supplies it.
    std::vector<wchar_t> wide(static_cast<size_t>(path.size()) + 1, 0);
    path.toWCharArray(wide.data());
    ::SetLoggingFile(wide.data());
}

void Logger::Log(const QString& message) {
    if (mode == 1) {
        std::vector<wchar_t> wide(static_cast<size_t>(message.size()) + 1, 0);
        message.toWCharArray(wide.data());
        QuonLogToListener(wide.data());
    } else if (mode == 2) {
        QuonLogToFile(message.toUtf8().constData());
    }
}

}  // namespace Keldra2
