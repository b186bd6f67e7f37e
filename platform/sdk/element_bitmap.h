// The output bitmap of a render or bake element: freed with the element (or
// when the next one is set) when the host made it, left to its owner otherwise.
#pragma once

#include "platform/sdk/max_types.h"

class Bitmap;

class HOST_EXPORT ElementBitmap {
public:
    ElementBitmap() = default;
    ~ElementBitmap();
    ElementBitmap(const ElementBitmap&) = delete;
    ElementBitmap& operator=(const ElementBitmap&) = delete;

    Bitmap* Get() const { return bitmap_; }
    void Set(Bitmap* bm, bool hostOwned);

private:
    Bitmap* bitmap_ = nullptr;
    bool hostOwned_ = false;
};
