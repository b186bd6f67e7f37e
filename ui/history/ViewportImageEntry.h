// An entry made from the host's active viewport (the viewport grab).
#pragma once

#include "ui/history/ImageEntry.h"

namespace Keldra2 {

class ViewportImageEntry : public ImageEntry {
    Q_OBJECT
public:
    ViewportImageEntry(History* owner, const QString& maxFileName);
    // False when the viewport could not be captured.
    bool Initialize() override;
};

}  // namespace Keldra2
