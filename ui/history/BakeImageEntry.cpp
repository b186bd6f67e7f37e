/*
 * Collects the images of a texture bake that may not exist yet when the bake starts. Initialize
 * tries at once; while something is missing, a timer repeats the attempt, and the entry is listed
 * once bitmap and elements are both held. Close makes a last attempt if the timer still runs, then
 * closes the live buffers. The flags for bitmap, elements and listing let these steps be repeated
 * without doing finished work twice.
 */
#include "ui/history/BakeImageEntry.h"

#include <QFile>
#include <algorithm>

#include "ui/AutoSaver.h"
#include "ui/Root.h"
#include "ui/history/History.h"
#include "ui/history/Logger.h"

namespace Keldra2 {

BakeImageEntry::BakeImageEntry(History* owner, const QString& maxFileName, RendererType* rendererType,
                               const QVariant& instance)
    : ImageEntry(owner) {
    maxFilename = maxFileName;
    SetRenderer(rendererType);
    rendererInstance = instance;
    bakeTimer.setInterval(500);
    // Single shot, so ticks cannot pile up behind a slow attempt; OnBakeTimer starts the next wait
    // itself.
    bakeTimer.setSingleShot(true);
    connect(&bakeTimer, &QTimer::timeout, this, &BakeImageEntry::OnBakeTimer);
}

bool BakeImageEntry::Initialize() {
    renderStartTimeDT = QDateTime::currentDateTime();
    view = title = QStringLiteral("Render to Texture");
    isRendering = true;
    elements.front().missing = true;
    renderStartTime = Now12h();
    pixelAspect = 1.0f;
    numBakeElements = GetNumActiveBakeElements();
    // Both are always tried.
    const bool bitmap = TryGetBakeBitmap();
    const bool bakeElements = TryGetBakeElements();
    if (!bitmap || !bakeElements) {
        Logger::Log("Starting bake timer");
        bakeTimer.start();
    } else {
        Join();
        RenderStarted();
    }
    originalGamma = GetCurrentGamma();
    titleString = view;
    // Also true while the bake is still waiting; Listed and Waiting tell the two cases apart.
    return true;
}

bool BakeImageEntry::TryGetBakeBitmap() {
    if (gotBakeBitmap) return true;
    RenderElement& main = elements.front();
    if (InitBakeBuffer(main.id, QFile::encodeName(main.filename).constData(), width, height, pixelAspect)) {
        main.missing = false;
        main.depth = GetDepth(main.id);
        gotBakeBitmap = true;
    }
    return gotBakeBitmap;
}

bool BakeImageEntry::TryGetBakeElements() {
    if (gotBakeElements) return true;
    if (!AreBakeElementsAvailable()) return false;
    bool failed = false;
    for (int index = 0; index < numBakeElements; ++index) {
        // A retry takes only what the earlier attempts did not get.
        if (std::find(capturedIndices.begin(), capturedIndices.end(), index) != capturedIndices.end())
            continue;
        const int id = GetUniqueID();
        const QString path = GetUniqueFilename(index + 1);
        char name[32] = {};
        int w = 0, h = 0;
        if (GetBakeElement(index, id, QFile::encodeName(path).constData(), name, false, w, h) == 0) {
            Logger::Log("GetBakeElement returned error.");
            // The id goes back at once, since a retry draws a new id and file name for this index.
            ReleaseId(id);
            failed = true;
            continue;
        }
        RenderElement e(id, QString::fromUtf8(name), path, ElementType::BakeElement);
        e.depth = GetDepth(id);
        e.width = w;
        e.height = h;
        // Kept in bake order whatever order the attempts found them in.
        const auto later = std::upper_bound(capturedIndices.begin(), capturedIndices.end(), index);
        // Taken before the insert, which invalidates the iterator. With 0 and 2 captured, index 1
        // gets offset 1, so its element goes to position 2, behind the main image and element 0.
        const auto offset = later - capturedIndices.begin();
        capturedIndices.insert(later, index);
        elements.insert(elements.begin() + 1 + offset, e);
        DropElementNames();
    }
    gotBakeElements = !failed;
    return gotBakeElements;
}

void BakeImageEntry::Join() {
    if (listed) return;
    // Set before AddImage, so that slots of ImageAdded already see a listed entry.
    listed = true;
    if (history) history->AddImage(this);
}

void BakeImageEntry::RenderStarted() {
    if (AutoSaver* saver = Root::GetAutoSaver()) saver->RenderStarted(this);
}

void BakeImageEntry::OnBakeTimer() {
    Logger::Log("Bake timer elapsed");
    bakeTimer.stop();
    if (!isRendering) return;
    // Elements are not asked for until the bitmap is there, unlike in Initialize and Close, which
    // try both.
    if (TryGetBakeBitmap() && TryGetBakeElements()) {
        Join();
        RenderStarted();
        return;
    }
    bakeTimer.start();
}

void BakeImageEntry::Close() {
    isRendering = false;
    bool complete = gotBakeBitmap && gotBakeElements;
    if (bakeTimer.isActive()) {
        bakeTimer.stop();
        // Kept in a variable so that a missing bitmap does not stop the try for the elements.
        const bool bitmap = TryGetBakeBitmap();
        complete = TryGetBakeElements() && bitmap;
    }
    renderTimeMs = renderStartTimeDT.msecsTo(QDateTime::currentDateTime());
    renderEndTime = Now12h();
    renderTimeString.clear();
    frame = QString::number(GetCurrentFrame());
    for (RenderElement& e : elements) {
        Logger::Log(QStringLiteral("Closing element: ") + e.name);
        CloseLiveBuffer(e.id);
        // A depth of 0 leaves the value from the capture in place.
        if (const int d = GetDepth(e.id)) e.depth = d;
    }
    // What the last try found is the user's bake: it joins the history too.
    if (!listed && complete) Join();
    RefreshAfterClose();
}

}  // namespace Keldra2
