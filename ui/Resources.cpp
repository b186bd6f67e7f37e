/*
 * Looks up interface texts by key, trying a culture's own sets before the built-in neutral one,
 * and hands out images that are drawn once and then kept. The entries of ui/Resources.def are
 * expanded twice with different meanings of KELDRA2_STRING: first to fill the neutral set, then to
 * define one accessor per key. Those accessors ask the shared StringTable with g_culture, so a
 * later SetCulture or AddCultureSet changes what they return.
 */
#include "ui/Resources.h"

#include <mutex>

namespace Keldra2 {
namespace {

std::optional<QLocale> g_culture;

// "de_DE" -> "de-DE", "de", "" (the neutral set).
QStringList CultureChain(const QLocale& locale) {
    QStringList chain;
    // The C locale names no language, so its chain holds just the neutral set.
    if (locale.language() != QLocale::C) {
        QString name = locale.name();
        name.replace(QLatin1Char('_'), QLatin1Char('-'));
        chain << name;
        const qsizetype dash = name.indexOf(QLatin1Char('-'));
        if (dash > 0) chain << name.left(dash);
    }
    chain << QString();
    return chain;
}

}  // namespace

StringTable::StringTable() {
    QHash<QString, QString> neutral;
#define KELDRA2_STRING(key, text) neutral.insert(QStringLiteral(#key), QString::fromUtf8(text));
#include "ui/Resources.def"
#undef KELDRA2_STRING
    sets_.insert(QString(), std::move(neutral));
}

QString StringTable::GetString(const QString& key, const std::optional<QLocale>& culture) const {
    for (const QString& name : CultureChain(culture.value_or(QLocale()))) {
        auto set = sets_.constFind(name);
        if (set == sets_.constEnd()) continue;
        // A culture's set may be partial: a key missing from "de-AT" is still sought in "de" and
        // then in the neutral set.
        auto entry = set->constFind(key);
        if (entry != set->constEnd()) return *entry;
    }
    return QString();
}

QImage StringTable::GetImage(const QString& key) const {
    if (key == QLatin1String("icon_32")) return Resources::icon_32();
    if (key == QLatin1String("open16")) return Resources::open16();
    if (key == QLatin1String("warning")) return Resources::warning();
    return QImage();
}

void StringTable::AddCultureSet(const QString& culture, QHash<QString, QString> entries) {
    if (culture.isEmpty()) return;  // the neutral set is fixed
    // Replaces an earlier set of the same name whole; entries are not merged.
    sets_.insert(culture, std::move(entries));
}

void StringTable::RemoveCultureSet(const QString& culture) {
    if (!culture.isEmpty()) sets_.remove(culture);
}

StringTable& Resources::ResourceManager() {
    static StringTable table;
    return table;
}

std::optional<QLocale> Resources::Culture() { return g_culture; }
void Resources::SetCulture(std::optional<QLocale> culture) { g_culture = std::move(culture); }

#define KELDRA2_STRING(key, text) \
    QString Resources::key() { return ResourceManager().GetString(QStringLiteral(#key), g_culture); }
#include "ui/Resources.def"
#undef KELDRA2_STRING

namespace {
// Each Draw function gives its own instantiation, hence its own flag and image. If Draw throws,
// the flag stays unset and the next call draws again.
template <QImage (*Draw)()>
const QImage& Cached() {
    static std::once_flag once;
    static QImage image;
    std::call_once(once, [] { image = Draw(); });
    return image;
}
}  // namespace

QImage Resources::icon_32() { return Cached<DrawProgramIcon>(); }
QImage Resources::open16() { return Cached<DrawOpenIcon>(); }
QImage Resources::warning() { return Cached<DrawWarningIcon>(); }
QImage Resources::IconStrip() { return Cached<DrawIconStrip>(); }

}  // namespace Keldra2
