// A viewport's drawing area as the plug-in reaches it: its size and its picture
// as a device-independent bitmap. The host application's viewport windows
// implement it.
#pragma once

#include "platform/sdk/max_types.h"

class HOST_EXPORT GraphicsWindow {
public:
    virtual ~GraphicsWindow() = default;
    virtual int getWinSizeX() = 0;
    virtual int getWinSizeY() = 0;
    // The picture as a packed DIB: the 40-byte header, then 32-bit rows (blue,
    // green, red, alpha) bottom-up. With `bmi` null, *size receives the bytes
    // it needs. Otherwise *size is the buffer's size: the DIB is written only
    // when it fits, and *size becomes the bytes written; FALSE when it does not
    // fit (the window may have grown since its size was asked).
    virtual BOOL getDIB(BITMAPINFO* bmi, int* size) = 0;
};
