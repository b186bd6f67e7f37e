// The user-interface string table and the images that go with it.
#pragma once

#include <QHash>
#include <QImage>
#include <QLocale>
#include <QString>
#include <optional>

namespace Keldra2 {

// Lookup by key in a culture, falling back from "de-AT" to "de" to the neutral set.
class StringTable {
public:
    StringTable();
    // Null when no set of the chain has the key.
    QString GetString(const QString& key, const std::optional<QLocale>& culture) const;
    // icon_32, open16 and warning; a null image for any other key.
    QImage GetImage(const QString& key) const;
    bool HasKey(const QString& key) const { return sets_.value(QString()).contains(key); }
    QStringList Keys() const { return sets_.value(QString()).keys(); }
    // A culture's own set ("de", "de-AT"); the neutral set is built in.
    void AddCultureSet(const QString& culture, QHash<QString, QString> entries);
    void RemoveCultureSet(const QString& culture);

private:
    QHash<QString, QHash<QString, QString>> sets_;
};

class Resources {
public:
    // Created on first use.
    static StringTable& ResourceManager();
    // Unset means the current user-interface culture.
    static std::optional<QLocale> Culture();
    static void SetCulture(std::optional<QLocale> culture);

#define KELDRA2_STRING(key, text) static QString key();
#include "ui/Resources.def"
#undef KELDRA2_STRING

    static QImage icon_32();
    static QImage open16();
    static QImage warning();
    // The toolbar's icon strip "Keldra2.ui64.png": square 64-pixel icons side by side.
    static QImage IconStrip();
};

// Drawn once on first use; each returns a fresh copy.
QImage DrawProgramIcon();
QImage DrawOpenIcon();
QImage DrawWarningIcon();
QImage DrawIconStrip();
constexpr int kIconStripCount = 101;
constexpr int kIconStripSize = 64;

}  // namespace Keldra2
