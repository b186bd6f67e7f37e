/*
 * Owns the stored images and the positions of A and B, and passes changes on to the viewer and the
 * toolbar. Loaded, pasted and grabbed entries are filled first: a failed one is released, a good
 * one is appended as image A after pruning. A render is listed at once, while a bake waits in
 * pendingBake and lists itself when its images exist. Removal runs through DeleteEntry, which
 * detaches the viewer and shifts the indices before the entry is released; the methods that call
 * it settle the selection.
 */
#include "ui/history/History.h"

#include <QCoreApplication>
#include <QDir>
#include <stdexcept>

#include "platform/win32/win32.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/BakeImageEntry.h"
#include "ui/history/CacheImageEntry.h"
#include "ui/history/ClipboardImageEntry.h"
#include "ui/history/FileImageEntry.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"
#include "ui/history/RenderImageEntry.h"
#include "ui/history/RendererType.h"
#include "ui/history/ViewportImageEntry.h"

namespace Keldra2 {

History::History(Quon* v, QObject* parent) : QObject(parent), viewer(v) {}

History::~History() {
    // Records and files stay for the next run; only the objects go.
    for (ImageEntry* e : images) delete e;
    // A bake that is not listed is not in the list, so the loop did not reach it.
    if (pendingBake && !pendingBake->Listed()) delete pendingBake.data();
}

QList<QObject*> History::ImagesList() const {
    QList<QObject*> list;
    for (ImageEntry* e : images) list << e;
    return list;
}

ImageEntry* History::Entry(int index) const {
    return index >= 0 && index < Count() ? images[static_cast<size_t>(index)] : nullptr;
}

int History::IndexOf(const ImageEntry* entry) const {
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i] == entry) return static_cast<int>(i);
    return -1;
}

// The entry must already be out of the list and the viewer. Dispose runs at once, the object
// itself goes with the event loop; without an application there is no loop to run deleteLater, so
// it is deleted directly.
void History::Release(ImageEntry* entry) {
    entry->Dispose();
    // Scripts may still hold it for the rest of their call.
    if (QCoreApplication::instance())
        entry->deleteLater();
    else
        delete entry;
}

// ---- adding ----

void History::AddImage(ImageEntry* entry) {
    entry->SetHistory(this);
    images.push_back(entry);
    // Set before the signal, so slots of ImageAdded find the new entry as A.
    indexA = Count() - 1;
    Q_EMIT ImageAdded();
    if (viewer) viewer->SetImageA(entry);
    UpdateToolbar();
}

void History::AddFilled(std::unique_ptr<ImageEntry> entry) {
    // Pruning waits until the load has succeeded, so a failed load costs no stored image. It also
    // comes before the append, or discardLastImage would throw out the new entry itself.
    PruneHistory();
    AddImage(entry.release());
}

QObject* History::AddFromQuonCache(const QString& cacheFile) {
    Logger::Log(QStringLiteral("Adding new Quon cache: {0}"), cacheFile);
    auto entry = std::make_unique<CacheImageEntry>(this);
    if (!entry->InitFromFileSet(cacheFile)) {
        Logger::Log(QStringLiteral("Failed to create entry: {0}"), cacheFile);
        Release(entry.release());
        return nullptr;
    }
    Logger::Log(QStringLiteral("Entry created: {0}"), cacheFile);
    // Taken now because the unique_ptr is empty after the move. The caller gets a plain pointer;
    // the history stays the owner.
    ImageEntry* added = entry.get();
    AddFilled(std::move(entry));
    return added;
}

bool History::AddFromFile() {
    Logger::Log("Adding new FileImage");
    auto entry = std::make_unique<FileImageEntry>(this);
    if (!entry->Initialize()) {
        Release(entry.release());
        return false;
    }
    AddFilled(std::move(entry));
    return true;
}

bool History::AddFromFile(const QString& inFile) {
    Logger::Log(QStringLiteral("Adding new FileImage: {0}"), inFile);
    auto entry = std::make_unique<FileImageEntry>(this);
    if (!entry->InitFromFile(inFile)) {
        Release(entry.release());
        return false;
    }
    AddFilled(std::move(entry));
    return true;
}

bool History::AddFromClipboard() {
    if (!IsClipboardFormatAvailable(CF_BITMAP)) {
        Logger::Log("Clipboard does not contain an image. Returning.");
        return false;
    }
    Logger::Log("Adding new ClipboardImage");
    auto entry = std::make_unique<ClipboardImageEntry>(this);
    // A bitmap that cannot be read adds nothing.
    if (!entry->Initialize()) {
        Release(entry.release());
        return false;
    }
    AddFilled(std::move(entry));
    return true;
}

void History::AddViewportGrab(const QString& maxFileName) {
    Logger::Log("Adding new ViewportImage");
    auto entry = std::make_unique<ViewportImageEntry>(this, maxFileName);
    if (!entry->Initialize()) {
        Release(entry.release());
        return;
    }
    AddFilled(std::move(entry));
}

void History::PruneHistory() {
    const SettingsClass& s = Root::CurrentSettings();
    // Makes room for one more: at a limit of 10, a count of 10 drops to 9. One call removes at
    // most one entry.
    if (images.empty() || Count() < s.maxHistorySize) return;
    DeleteEntry(s.discardLastImage ? Count() - 1 : 0);
}

void History::LoadExistingHistory() {
    const int max = Root::CurrentSettings().maxHistorySize;
    const QDir folder(Root::CurrentSettings().historyPath);
    // Finds one file for each set; InitFromFileSet gathers the others by name.
    QStringList files = folder.entryList({QStringLiteral("Keldra2_*_0.quon")}, QDir::Files, QDir::Name);
    Logger::Log(QStringLiteral("Found {0} cached images to load."), files.size());
    if (files.size() > max) {
        Logger::Log(QStringLiteral("Culling to {0}."), max);
        // Keeps the end of the name order: 12 files at a limit of 10 lose the first two. A
        // negative limit counts as 0 and leaves no files.
        files = files.mid(files.size() - std::max(max, 0));
    }
    for (const QString& name : files) {
        // Entries already stored count too. Stopping here keeps AddFilled from pruning one image
        // to load another.
        if (Count() >= max) break;
        // The cast holds because AddFromQuonCache returns an ImageEntry or null; null skips a set
        // that could not be read.
        if (auto* entry = static_cast<ImageEntry*>(AddFromQuonCache(folder.filePath(name))))
            entry->UnloadAllElements();
    }
}

// ---- renders and bakes ----

void History::AddRenderer(int id, const QString& name, const QString& properties) {
    // Entries keep the old description; it stays a child of the history.
    renderers.insert(id, new RendererType(name, properties, this));
}

QVariantMap History::RenderersMap() const {
    QVariantMap map;
    // A QVariantMap has string keys, so renderer 7 is found under "7".
    for (auto it = renderers.begin(); it != renderers.end(); ++it)
        map.insert(QString::number(it.key()), QVariant::fromValue<QObject*>(it.value()));
    return map;
}

void History::AddLiveEntry(const QString& maxFileName, QObject* rendererType,
                           const QVariant& rendererInstance) {
    Logger::Log("Adding new RenderImage");
    PruneHistory();
    auto* entry =
        new RenderImageEntry(this, maxFileName, qobject_cast<RendererType*>(rendererType), rendererInstance);
    entry->Initialize();
    // Set before AddImage, so slots of ImageAdded can already ask for LiveEntry.
    liveEntry = entry;
    AddImage(entry);
}

void History::AddLiveBake(const QString& maxFileName, QObject* rendererType,
                          const QVariant& rendererInstance) {
    Logger::Log("Adding new BakeImage");
    // There is one pending bake at a time; an earlier one, listed or not, is closed before the new
    // one replaces it.
    if (pendingBake) CloseImage();
    PruneHistory();
    pendingBake =
        new BakeImageEntry(this, maxFileName, qobject_cast<RendererType*>(rendererType), rendererInstance);
    // The bake is not added here: it calls AddImage itself, during this call if its images exist
    // already, otherwise from a timer tick or from Close.
    pendingBake->Initialize();
}

void History::CloseImage() {
    Logger::Log("Entered CloseImage");
    if (!pendingBake) return;
    BakeImageEntry* bake = pendingBake.data();
    // Cleared before Close, so that a nested CloseImage finds nothing to close a second time.
    pendingBake = nullptr;
    bake->Close();
    // A bake that never got its images is nobody's: its records and files go.
    if (!bake->Listed()) Release(bake);
}

BakeImageEntry* History::PendingBake() const { return pendingBake.data(); }

ImageEntry* History::LiveEntry() const { return liveEntry.data(); }

void History::LiveEntryClosed(ImageEntry* entry) {
    // Another entry may be live by now, and closing an older one must not clear it.
    if (liveEntry == entry) liveEntry = nullptr;
}

// ---- selection ----

void History::UpdateToolbar() {
    if (Toolbar* t = Root::GetToolbar()) t->Update();
}

// Throws before SetA or SetB has changed anything, so a bad index leaves the selection as it was.
void History::CheckIndex(int index, const char* noImages) const {
    if (images.empty()) throw std::invalid_argument(noImages);
    if (index < 0 || index >= Count()) throw std::invalid_argument("Invalid image index.");
}

void History::SetA(int index) {
    CheckIndex(index, "Attempted to set image A when no images are stored.");
    indexA = index;
    if (viewer) viewer->SetImageA(images[static_cast<size_t>(index)]);
    UpdateToolbar();
    Q_EMIT IndexAChanged();
}

void History::SetB(int index) {
    CheckIndex(index, "Attempted to set image B when no images are stored.");
    indexB = index;
    if (viewer) viewer->SetImageB(images[static_cast<size_t>(index)]);
    Q_EMIT IndexBChanged();
}

namespace {

// Stops at the ends instead of wrapping: with 3 images, Next from 2 stays at 2. From -1, when no B
// is set, Previous and Next both give 0. With no images the result does not matter, as CheckIndex
// throws.
int Step(IndexType type, int index, int count) {
    switch (type) {
        case IndexType::Previous: return std::max(0, index - 1);
        case IndexType::Next: return std::min(count - 1, index + 1);
        case IndexType::First: return 0;
        case IndexType::Last: return count - 1;
    }
    return index;
}

}  // namespace

void History::SetA(IndexType type) { SetA(Step(type, indexA, Count())); }
void History::SetB(IndexType type) { SetB(Step(type, indexB, Count())); }

int History::GetImageID(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("Invalid image index.");
    const ImageEntry* e = images[static_cast<size_t>(index)];
    return e->Elements().empty() ? 0 : e->Elements().front().id;
}

// ---- deleting ----

void History::DeleteEntry(int index) {
    Logger::Log(QStringLiteral("Deleting entry {0}"), index);
    if (index < 0 || index >= Count()) {
        Logger::Log("Index is invalid, returning.");
        return;
    }
    ImageEntry* entry = images[static_cast<size_t>(index)];
    // The viewer has to let go of the entry before Release disposes of it.
    if (viewer && viewer->ImageB() == entry) {
        viewer->SetSplitActive(false);
        viewer->SetImageB(nullptr);
    }
    if (viewer && viewer->ImageA() == entry) viewer->SetImageA(nullptr);
    // A and B keep naming the entries they named; B goes with its entry.
    if (index == indexB)
        indexB = -1;
    else if (index < indexB)
        --indexB;
    // With A at 3 and B at 1, deleting 1 gives A 2 and B -1. When A's own entry goes, indexA stays
    // and names the one that followed, or lies past the end until the caller corrects it.
    if (index < indexA) --indexA;
    images.erase(images.begin() + index);
    Release(entry);
}

void History::DeleteCurrentEntry() {
    DeleteEntry(indexA);
    // The entry that followed has moved into A's place and becomes A. If the last of 3 was
    // deleted, A goes from 2 to 1; if the only one was, to -1, and the viewer gets no new image.
    if (indexA >= Count()) indexA = Count() - 1;
    if (viewer && indexA >= 0) viewer->SetImageA(images[static_cast<size_t>(indexA)]);
    UpdateToolbar();
    Q_EMIT ImageRemoved();
}

void History::DeleteEntryExternal(int index) {
    if (index == indexA) {
        DeleteCurrentEntry();
        return;
    }
    DeleteEntry(index);
    // A still names the same entry, so the viewer needs no new image; the limit only matters for
    // an index past the end.
    indexA = std::min(indexA, Count() - 1);
    UpdateToolbar();
    Q_EMIT ImageRemoved();
}

void History::DeleteAllEntries(bool quiet) {
    if (!quiet && !CurrentPrompts().confirm(Resources::DeleteAllImages(), Prompts::Icon::Warning)) return;
    while (!images.empty()) DeleteEntry(0);
    // Deleting from the front stops lowering indexA at 0, which would name an entry in an empty
    // list.
    indexA = indexB = -1;
    UpdateToolbar();
    Q_EMIT ImageRemoved();
}

}  // namespace Keldra2
