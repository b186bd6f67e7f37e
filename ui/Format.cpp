/*
 * Fills numbered placeholders in one pass from left to right, copying other text as it is and
 * throwing on malformed input. Inserted values are not scanned again, so braces inside a value
 * stay plain text.
 */
#include "ui/Format.h"

#include <QRegularExpression>
#include <stdexcept>

namespace Keldra2 {

QString FormatText(const QString& format, const QStringList& values) {
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('}')) {
            if (i + 1 < format.size() && format[i + 1] == QLatin1Char('}')) {
                out += c;
                ++i;
                continue;
            }
            throw std::invalid_argument("Input string was not in a correct format.");
        }
        if (c != QLatin1Char('{')) {
            out += c;
            continue;
        }
        // Tested before the placeholder, so "{{0}}" gives the literal "{0}" and uses no value.
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('{')) {
            out += c;
            ++i;
            continue;
        }
        const qsizetype close = format.indexOf(QLatin1Char('}'), i + 1);
        if (close < 0) throw std::invalid_argument("Input string was not in a correct format.");
        // "{0}", "{0,5}" or "{0:F2}": only the index is used.
        QString spec = format.mid(i + 1, close - i - 1);
        // For "{0:F2}" the spec is "0:F2" and the cut is 1, which leaves index 0; width and format
        // are dropped.
        const qsizetype cut = spec.indexOf(QRegularExpression(QStringLiteral("[,:]")));
        bool ok = false;
        const int index = (cut < 0 ? spec : spec.left(cut)).trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= values.size())
            throw std::invalid_argument(
                "Index (zero based) must be greater than or equal to zero and less than "
                "the size of the argument list.");
        out += values[index];
        // Jumps to the closing brace, which the loop's increment then steps over.
        i = close;
    }
    return out;
}

}  // namespace Keldra2
