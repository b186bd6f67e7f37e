/*
 * Rebuilds an entry from a set of .quon files that share a name up to the last underscore. The
 * first file in name order becomes the main image and fixes the size and title; the others become
 * elements if they load and have that size. A failing main file ends the load, a failing element
 * is only reported and skipped.
 */
#include "ui/history/CacheImageEntry.h"

#include <QDir>
#include <QFileInfo>

#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

struct Loaded {
    int width = 0, height = 0, depth = 0, type = 0;
    float gamma = 1;
    QString name;
};

// Only a result of 1 counts as loaded. The name buffer starts zeroed, so a name left unwritten
// reads as empty.
bool Load(int id, const QString& file, Loaded& out) {
    char name[32] = {};
    if (LoadFromCache(id, QFile::encodeName(file).constData(), out.width, out.height, out.depth, out.gamma,
                      out.type, name) != 1)
        return false;
    out.name = QString::fromUtf8(name);
    return true;
}

// The number is checked before the cast: 2 gives GBuffer, 7 falls back to RenderElement.
ElementType TypeOf(int t) {
    return t >= 0 && t <= 3 ? static_cast<ElementType>(t) : ElementType::RenderElement;
}

}  // namespace

bool CacheImageEntry::InitFromFileSet(const QString& seed) {
    const QFileInfo seedInfo(seed);
    const QString base = seedInfo.completeBaseName();
    // A seed Keldra2_12_0.quon gives the pattern Keldra2_12_*.quon.
    const QString pattern = base.left(base.lastIndexOf(QLatin1Char('_')) + 1) + QStringLiteral("*.quon");
    QDir folder = seedInfo.absoluteDir();
    const QStringList files = folder.entryList({pattern}, QDir::Files, QDir::Name);
    Logger::Log(QStringLiteral("Cache set {0} in {1}: {2}"), pattern, folder.absolutePath(),
                files.join(QStringLiteral(", ")));
    if (files.isEmpty()) return false;

    RenderElement& main = elements.front();
    main.filename = folder.filePath(files.front());
    Loaded m;
    if (!Load(main.id, main.filename, m)) {
        Report(QStringLiteral("Failed to load file: ") + main.filename);
        main.missing = true;
        // Not this entry's file to delete.
        main.filename.clear();
        return false;
    }
    main.type = TypeOf(m.type);
    main.name = m.name;
    main.depth = m.depth;
    width = m.width;
    height = m.height;
    originalGamma = m.gamma;
    renderStartTime = renderEndTime = Now12h();
    titleString = title = files.front();

    for (qsizetype i = 1; i < files.size(); ++i) {
        RenderElement e(GetUniqueID(), QString(), folder.filePath(files[i]), ElementType::RenderElement);
        Loaded l;
        if (!Load(e.id, e.filename, l)) {
            Report(QStringLiteral("Failed to load file: ") + e.filename);
            ReleaseId(e.id);
            continue;
        }
        // An element of another size belongs to no picture of this set.
        if (l.width != width || l.height != height) {
            Report(QStringLiteral("Failed to load file: ") + e.filename);
            // This file did load, so its image is deleted before the id is given back; after a
            // failed load only the id is.
            KeldraDeleteImage(e.id);
            ReleaseId(e.id);
            continue;
        }
        e.type = TypeOf(l.type);
        e.name = l.name;
        e.depth = l.depth;
        originalGamma = l.gamma;
        elements.push_back(e);
    }
    return true;
}

}  // namespace Keldra2
