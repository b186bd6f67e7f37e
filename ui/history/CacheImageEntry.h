// An entry read back from a set of cache files (a render of an earlier run).
#pragma once

#include "ui/history/ImageEntry.h"

namespace Keldra2 {

class CacheImageEntry : public ImageEntry {
    Q_OBJECT
public:
    using ImageEntry::ImageEntry;
    // The set of `seed`: every file of its folder with the same name up to the
    // last '_', in name order; the first is the main image. False when the main
    // file cannot be read (that file is kept: it may be a later version's).
    bool InitFromFileSet(const QString& seed);
};

}  // namespace Keldra2
