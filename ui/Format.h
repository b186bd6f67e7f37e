// Composite formats as the string table writes them: "{0}" and "{1}" are filled
// with the values, "{{" and "}}" are braces.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace Keldra2 {

// Throws std::invalid_argument for a placeholder without a value or a lone brace.
QString FormatText(const QString& format, const QStringList& values);

inline QString ToText(const QString& s) { return s; }
inline QString ToText(const char* s) { return QString::fromUtf8(s); }
inline QString ToText(const QVariant& v) { return v.toString(); }
template <typename T>
QString ToText(const T& v) {
    return QVariant::fromValue(v).toString();
}

template <typename... Args>
QString Format(const QString& format, const Args&... values) {
    return FormatText(format, QStringList{ToText(values)...});
}

}  // namespace Keldra2
