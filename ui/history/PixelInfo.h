// The pixel probe's result: raw and displayed RGBA of one pixel.
#pragma once

namespace Keldra2 {

struct PixelInfo {
    PixelInfo(int x, int y, int depth_) : X(x), Y(y), depth(depth_) {}
    int X = 0, Y = 0;
    int depth = 0;  // bits per channel
    float R = 0, G = 0, B = 0, A = 0;
    float tR = 0, tG = 0, tB = 0, tA = 0;
};

}  // namespace Keldra2
