/*
 * Fills the main element from the clipboard's bitmap; when the read fails, the element is marked
 * missing and the title and times are already set.
 */
#include "ui/history/ClipboardImageEntry.h"

#include <QFile>

namespace Keldra2 {

bool ClipboardImageEntry::Initialize() {
    ImageEntry::Initialize();
    titleString = title = QStringLiteral("Clipboard Image");
    renderStartTime = renderEndTime = Now12h();
    RenderElement& main = elements.front();
    if (!AddFromClipboard(main.id, QFile::encodeName(main.filename).constData(), width, height)) {
        main.missing = true;
        return false;
    }
    main.depth = GetDepth(main.id);
    return true;
}

}  // namespace Keldra2
