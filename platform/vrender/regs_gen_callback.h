// The third-party renderer's tracking callback class, as its SDK declares it:
// the renderer asks the registered object, as it picks its next bucket, whether
// to follow a point of the image and which. Slot order is the renderer's; the
// class has no virtual destructor (it would take a slot).
#pragma once

class RegsGenCallback {
public:
    virtual bool IsTrackingActive() = 0;
    virtual void GetTrackingCoordinates(int& x, int& y) = 0;

protected:
    ~RegsGenCallback() = default;
};
