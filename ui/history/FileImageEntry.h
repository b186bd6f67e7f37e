// An entry loaded from an image file, chosen in the host's open dialog or given by path.
#pragma once

#include "ui/history/ImageEntry.h"

namespace Keldra2 {

class FileImageEntry : public ImageEntry {
    Q_OBJECT
public:
    using ImageEntry::ImageEntry;
    // The host's open dialog; false when cancelled or the file could not be loaded.
    bool Initialize() override;
    bool InitFromFile(const QString& path);
    QString FullPath;

private:
    void Loaded(int w, int h, int depth, float gamma);
};

}  // namespace Keldra2
