// One item of the film strip: a history entry and its place in the strip.
#pragma once

#include <QPointer>
#include <QRect>

#include "ui/history/ImageEntry.h"

namespace Keldra2 {

struct ImageThumbnailInfo {
    QPointer<ImageEntry> Image;
    // The entry's index in the history when the items were built.
    int Index = -1;
    // In strip content coordinates.
    QRect Bounds;
};

}  // namespace Keldra2
