// The entry of a render-to-texture pass: it waits, polling every 500 ms on the
// user interface's thread, until the bake bitmap and its elements exist, and
// only then joins the history.
#pragma once

#include <QTimer>
#include <vector>

#include "ui/history/ImageEntry.h"

namespace Keldra2 {

class BakeImageEntry : public ImageEntry {
    Q_OBJECT
public:
    BakeImageEntry(History* history, const QString& maxFileName, RendererType* rendererType,
                   const QVariant& rendererInstance);

    bool Initialize() override;
    // The bake ended; a bake that has all its images by now joins the history.
    void Close() override;
    bool Listed() const { return listed; }
    bool Waiting() const { return bakeTimer.isActive(); }

    bool TryGetBakeBitmap();
    // Captures the bake elements not captured yet; true when none is missing.
    bool TryGetBakeElements();
    // One tick of the poll (the timer's).
    void OnBakeTimer();

private:
    void Join();
    // The auto-saver follows a bake from the moment it joined the history.
    void RenderStarted();
    int numBakeElements = 0;
    bool gotBakeBitmap = false;
    bool gotBakeElements = false;
    bool listed = false;
    // The bake index of each captured element, in element order after the main one.
    std::vector<int> capturedIndices;
    QTimer bakeTimer;
};

}  // namespace Keldra2
