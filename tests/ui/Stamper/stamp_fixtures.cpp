/*
 * Evaluates a MAXScript expression for FakeImage through the library's exported call, then turns
 * its true and false into on and off.
 */
#include "stamp_fixtures.h"

#include <QByteArray>

#include "engine/exports.h"
#include "ui/history/ImageEntry.h"

namespace StampTest {

// The history's own template (uncached: each resolve asks again).
QString FakeImage::GetMaxScriptValue(const QString& expression) {
    // Zeroed, so it reads as empty text if the call writes nothing.
    char result[1024] = {};
    ::GetMaxScriptValue(Keldra2::ImageEntry::MaxScriptTemplate(expression).toUtf8().constData(), result,
                        sizeof result);
    const QString value = QString::fromUtf8(result);
    if (value == QLatin1String("true")) return QStringLiteral("on");
    if (value == QLatin1String("false")) return QStringLiteral("off");
    return value;
}

}  // namespace StampTest
