/*
 * Fills a history entry with a single grab of the active viewport, titled by view name and frame,
 * with equal start and end times since nothing is rendered.
 */
#include "ui/history/ViewportImageEntry.h"

#include <QFile>

namespace Keldra2 {

ViewportImageEntry::ViewportImageEntry(History* owner, const QString& maxFileName) : ImageEntry(owner) {
    maxFilename = maxFileName;
}

bool ViewportImageEntry::Initialize() {
    ImageEntry::Initialize();
    renderStartTime = renderEndTime = Now12h();
    // The viewport the user looks at, not the render view.
    char name[64] = {};
    GetActiveViewportName(name, false);
    view = QString::fromUtf8(name);
    frame = QString::number(GetCurrentFrame());
    titleString = title = view + QStringLiteral(", Frame ") + frame;
    RenderElement& main = elements.front();
    GetViewportImage(main.id, QFile::encodeName(main.filename).constData(), true, width, height);
    // An empty size counts as a failed grab: the element is marked missing and its depth stays
    // unread.
    if (width <= 0 || height <= 0) {
        main.missing = true;
        return false;
    }
    main.depth = GetDepth(main.id);
    return true;
}

}  // namespace Keldra2
