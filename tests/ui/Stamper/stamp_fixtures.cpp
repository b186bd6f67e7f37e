#include "stamp_fixtures.h"

#include <QByteArray>

#include "engine/exports.h"

namespace StampTest {

QString FakeImage::GetMaxScriptValue(const QString& expression) {
    QString escaped;
    for (QChar c : expression) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) escaped += QLatin1Char('\\');
        escaped += c;
    }
    const QByteArray script =
        (QStringLiteral("try((execute \"") + escaped + QStringLiteral("\") as string)catch(\"Unknown\")"))
            .toUtf8();
    char result[1024] = {};
    ::GetMaxScriptValue(script.constData(), result, sizeof result);
    const QString value = QString::fromUtf8(result);
    if (value == QLatin1String("true")) return QStringLiteral("on");
    if (value == QLatin1String("false")) return QStringLiteral("off");
    return value;
}

}  // namespace StampTest
