// An entry made from the bitmap on the clipboard.
#pragma once

#include "ui/history/ImageEntry.h"

namespace Keldra2 {

class ClipboardImageEntry : public ImageEntry {
    Q_OBJECT
public:
    using ImageEntry::ImageEntry;
    // False when the clipboard's bitmap could not be read.
    bool Initialize() override;
};

}  // namespace Keldra2
