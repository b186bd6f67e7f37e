/*
 * Both replacement and destruction go through Set, so a host-owned bitmap is freed in one place.
 */
#include "platform/sdk/element_bitmap.h"

#include "platform/sdk/bitmap.h"

ElementBitmap::~ElementBitmap() { Set(nullptr, false); }

void ElementBitmap::Set(Bitmap* bm, bool hostOwned) {
    // Setting the held pointer again must not free it; only the ownership flag changes.
    if (hostOwned_ && bitmap_ && bitmap_ != bm) bitmap_->DeleteThis();
    bitmap_ = bm;
    hostOwned_ = hostOwned && bm != nullptr;
}
