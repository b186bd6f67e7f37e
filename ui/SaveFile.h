// Replacing a small file whole, as every settings-like file of the module is
// written: a failed save keeps the file that was there.
#pragma once

#include <QByteArray>
#include <QString>

namespace Keldra2 {

// Writes `bytes` to a temporary file beside `fileName`, checks that every byte
// reached the file (a small file stays in the save file's buffer until the
// commit, and a failed write there must not let the commit through), flushes
// it to the disk so a power cut cannot leave an empty file, then renames it
// over `fileName`. Returns an empty text on success, else what failed.
QString SaveFileWhole(const QString& fileName, const QByteArray& bytes);

}  // namespace Keldra2
