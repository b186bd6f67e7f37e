// The host's gamma manager. Its switch has one effect, defined in one place
// (GammaMgr::DecodeStored): while it is enabled, the linear reads of bitmaps
// whose storage is integer (8 and 16 bits a channel) take the stored values as
// encoded with `fileInGamma` and return them decoded (v ^ fileInGamma). Float
// storage is linear and is never changed. Off, every read returns the stored
// values (8-bit b/255, 16-bit v/65535). It is off by default.
#pragma once

#include "platform/sdk/max_types.h"

class HOST_EXPORT GammaMgr {
public:
    void Enable(BOOL on) { enable = on ? 1 : 0; }
    BOOL IsEnabled() const { return enable; }
    float GetDisplayGamma() const { return dispGamma; }
    float GetFileInGamma() const { return fileInGamma; }
    float GetFileOutGamma() const { return fileOutGamma; }
    void SetDisplayGamma(float g) { dispGamma = g; }
    void SetFileInGamma(float g) { fileInGamma = g; }
    void SetFileOutGamma(float g) { fileOutGamma = g; }

    // Applies the switch to one colour value read from integer storage.
    float DecodeStored(float stored) const;

    BOOL enable = 0;
    float dispGamma = 2.2f;
    float fileInGamma = 2.2f;
    float fileOutGamma = 2.2f;
};

extern HOST_EXPORT GammaMgr gammaMgr;
