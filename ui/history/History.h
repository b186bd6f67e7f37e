// The history: the entries, oldest first, images A and B, the renderers, and
// the reload of earlier runs' cache files.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "ui/history/IndexType.h"

namespace Keldra2 {

class BakeImageEntry;
class ImageEntry;
class Quon;
class RendererType;

class History : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> images READ ImagesList)
    Q_PROPERTY(QVariantMap Renderers READ RenderersMap)
    Q_PROPERTY(int Count READ Count)
    Q_PROPERTY(int IndexA READ IndexA)
    Q_PROPERTY(int IndexB READ IndexB)

public:
    explicit History(Quon* viewer, QObject* parent = nullptr);
    ~History() override;

    Quon* Viewer() const { return viewer; }
    const std::vector<ImageEntry*>& Images() const { return images; }
    QList<QObject*> ImagesList() const;
    int Count() const { return static_cast<int>(images.size()); }
    int IndexA() const { return indexA; }
    int IndexB() const { return indexB; }
    ImageEntry* Entry(int index) const;
    int IndexOf(const ImageEntry* entry) const;

    // ---- adding ----
    // Appends, makes it image A and the viewer's image A.
    void AddImage(ImageEntry* entry);
    // The cache set of `cacheFile`; null when its main file cannot be read.
    Q_INVOKABLE QObject* AddFromQuonCache(const QString& cacheFile);
    // The host's open dialog; false when cancelled or unreadable (nothing is pruned then).
    Q_INVOKABLE bool AddFromFile();
    Q_INVOKABLE bool AddFromFile(const QString& inFile);
    Q_INVOKABLE bool AddFromClipboard();
    // The host's active viewport (the library's grab runs it); nothing is
    // added when the viewport could not be captured.
    Q_INVOKABLE void AddViewportGrab(const QString& maxFileName);
    void PruneHistory();
    void LoadExistingHistory();

    // ---- renders and bakes ----
    Q_INVOKABLE void AddRenderer(int id, const QString& name, const QString& properties);
    QVariantMap RenderersMap() const;
    Q_INVOKABLE void AddLiveEntry(const QString& maxFileName, QObject* rendererType,
                                  const QVariant& rendererInstance);
    Q_INVOKABLE void AddLiveBake(const QString& maxFileName, QObject* rendererType,
                                 const QVariant& rendererInstance);
    Q_INVOKABLE void CloseImage();
    // The entry that is rendering, if any.
    ImageEntry* LiveEntry() const;
    void LiveEntryClosed(ImageEntry* entry);
    BakeImageEntry* PendingBake() const;

    // ---- selection ----
    // Throw std::invalid_argument with the message the script sees.
    Q_INVOKABLE void SetA(int index);
    Q_INVOKABLE void SetB(int index);
    void SetA(IndexType type);
    void SetB(IndexType type);
    // The main element's id; throws std::out_of_range outside the list.
    Q_INVOKABLE int GetImageID(int index) const;

    // ---- deleting ----
    void DeleteEntry(int index);
    Q_INVOKABLE void DeleteEntryExternal(int index);
    Q_INVOKABLE void DeleteCurrentEntry();
    // Unless quiet, only after the user said OK.
    Q_INVOKABLE void DeleteAllEntries(bool quiet);

Q_SIGNALS:
    void ImageAdded();
    void ImageRemoved();
    void IndexAChanged();
    void IndexBChanged();

private:
    // Pruned, then added, only once `entry` was filled.
    void AddFilled(std::unique_ptr<ImageEntry> entry);
    void Release(ImageEntry* entry);
    void CheckIndex(int index, const char* noImages) const;
    // The toolbar shows the new A (its properties, and the main window's title).
    static void UpdateToolbar();

    Quon* viewer;
    std::vector<ImageEntry*> images;  // owned
    int indexA = 0;
    int indexB = 0;
    QMap<int, RendererType*> renderers;  // children
    // Owned here until it joins the list.
    QPointer<BakeImageEntry> pendingBake;
    QPointer<ImageEntry> liveEntry;
};

}  // namespace Keldra2
