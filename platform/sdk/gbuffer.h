// The G-buffer: per-pixel auxiliary channels a render keeps beside its image.
// Channels are addressed by bit (1 << position); each holds width x height values
// of its own kind, rows from the top.
#pragma once

#include <memory>
#include <vector>

#include "platform/sdk/max_types.h"

enum : ULONG {
    BMM_CHAN_NONE = 0,
    BMM_CHAN_Z = 1u << 0,               // float depth
    BMM_CHAN_MTL_ID = 1u << 1,          // 8-bit id
    BMM_CHAN_NODE_ID = 1u << 2,         // 16-bit id
    BMM_CHAN_UV = 1u << 3,              // Point2
    BMM_CHAN_NORMAL = 1u << 4,          // compressed normal, 32 bits
    BMM_CHAN_REALPIX = 1u << 5,         // RealPixel, 4 bytes
    BMM_CHAN_COVERAGE = 1u << 6,        // 8-bit
    BMM_CHAN_BG = 1u << 7,              // 3 bytes
    BMM_CHAN_NODE_RENDER_ID = 1u << 8,  // 16-bit id
    BMM_CHAN_COLOR = 1u << 9,           // 3 bytes
    BMM_CHAN_TRANSP = 1u << 10,         // 3 bytes
    BMM_CHAN_VELOC = 1u << 11,          // Point2
    BMM_CHAN_WEIGHT = 1u << 12,         // 3 bytes
    BMM_CHAN_MASK = 1u << 13,           // 16-bit
};
constexpr int NUMGBCHAN = 14;

struct RealPixel {
    BYTE r = 0, g = 0, b = 0, e = 0;
};
struct Color24 {
    BYTE r = 0, g = 0, b = 0;
};

// Bytes a value of the channel at `position` takes; 0 for no channel.
HOST_EXPORT int GBDataSize(int position);
// The host's name of the channel at `position` ("Z", "Material Effects", ...).
HOST_EXPORT const MCHAR* GBChannelName(int position);

// Normals are kept in 32 bits: two 15-bit components and the sign of z.
HOST_EXPORT ULONG CompressNormal(Point3 n);
HOST_EXPORT Point3 DeCompressNormal(ULONG n);
HOST_EXPORT RealPixel MakeRealPixel(float r, float g, float b);
HOST_EXPORT void ExpandRealPixel(const RealPixel& rp, float& r, float& g, float& b);
// The colour the host gives an object or material id (stable, well spread).
HOST_EXPORT void GetGBufferIdColor(int id, float* rgb);

class HOST_EXPORT GBuffer {
public:
    GBuffer(int width, int height, ULONG channels);
    int Width() const { return width_; }
    int Height() const { return height_; }
    ULONG ChannelsPresent() const { return present_; }
    // The channel's values, or null when it is absent or `channelBit` is not one bit.
    void* GetChannel(ULONG channelBit);
    const void* GetChannel(ULONG channelBit) const;
    // Value range of a channel, when the renderer reported one: one float a bound
    // for depth, two (x, y) for two-component channels.
    bool GetChannelRange(int position, float* minimum, float* maximum) const;
    void SetChannelRange(int position, const float* minimum, const float* maximum, int components);
    void ClearRanges();

private:
    int width_, height_;
    ULONG present_;
    std::vector<BYTE> data_[NUMGBCHAN];
    struct Range {
        bool set = false;
        float min[2] = {0, 0}, max[2] = {0, 0};
    } ranges_[NUMGBCHAN];
};
