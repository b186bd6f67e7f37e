/*
 * Puts new bytes in place of a file in a strict order: write, flush, fsync, commit. Failures
 * before the commit cancel the save and return the reason as text.
 */
#include "ui/SaveFile.h"

#include <unistd.h>

#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace Keldra2 {

QString SaveFileWhole(const QString& fileName, const QByteArray& bytes) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString error = file.error() != QFileDevice::NoError
                                  ? file.errorString()
                                  : QStringLiteral("not every byte reached the file (is the disk full?)");
        file.cancelWriting();
        return error;
    }
    if (::fsync(file.handle()) != 0) {
        // The errno text is taken before cancelWriting, whose own system calls could overwrite
        // errno.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace Keldra2
