// Chromatic aberration (stage 1 of the colour pipeline): each selected channel
// becomes the average of the pixel and a short trail of neighbours read from a
// source buffer: red trails to the right, green downwards, blue up and to the
// left. The trail's weights (1 for the pixel, 1 for samples 1 ... n-1, L for
// sample n) always add up to the divisor D = r + 1, near the edges too, so a
// constant image stays constant.
//
// Away from the edges the trails are running sums along their direction (a
// sample enters at one end, one leaves at the other), restarted at anchors fixed
// in image coordinates: every 32 columns for red, every 32 rows for green and
// blue. A pixel's trail is therefore the same, bit for bit, whichever band of
// rows, rectangle or probe computes it, and rounding, a NaN or an infinity never
// travels further than an anchor span. A running sum that is not finite is not
// used: such a group's trails are summed directly, so a NaN or infinite pixel
// changes only the trails that read it. Groups near the edges are always summed
// directly.
#pragma once

#include <vector>

#include "engine/common/vec4.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

// Recomputes active, r, n, L and D from the stored intensity, channel flags
// and source (PipelineState).
void SetupChromaticAberration();
// Makes `buffer` the source of the neighbours (storage, stride, height, width).
void SetChromaticAberrationSource(const RGBABuffer* buffer);

// The stage for a band of rows, row after row: the display's row loop keeps one
// for each band it processes. Columns [x0, x1) of the source (x0 a multiple of
// 4, x1 rounded up to a whole group).
class ChromaticAberrationRows {
public:
    ChromaticAberrationRows(int x0, int x1);
    // Makes row y current; rows come in increasing order, starting anywhere.
    void Row(int y);
    // The stage on the group at column x (a multiple of 4 inside the band) of the
    // current row. A trail of no samples (r not above 0.0001) leaves the pixels
    // as they are.
    void Apply(int x, Vec4& R, Vec4& G, Vec4& B) const {
        if (!on_ || x < xs_ || x >= xe_) return;
        const size_t g = static_cast<size_t>(x - xs_) / 4;
        if (redOn_) R = (R + red_[g]) * invDivisor_;
        if (greenOn_) G = (G + green_[g]) * invDivisor_;
        if (blueOn_) B = (B + blue_[g]) * invDivisor_;
    }

private:
    void RedRow();
    void GreenRow();
    void BlueRow();

    int xs_, xe_;
    int y_ = -1;
    bool on_ = false;
    bool redOn_ = false, greenOn_ = false, blueOn_ = false;
    Vec4 invDivisor_;  // the trail's weights add up to D
    // The trails of the current row, one vector per group of the band.
    std::vector<Vec4> red_, green_, blue_;
    // Red: the current row's red channel from the anchor before the band.
    std::vector<float> plane_;
    // Green: running sums of the band's columns for row greenRow_, and that
    // row's farthest samples (the next row's entering ones).
    std::vector<Vec4> greenSum_, greenFar_;
    int greenRow_ = -1;
    // Blue: running sums along the diagonals, kept at x - y + blueOffset_, for
    // row blueRow_.
    std::vector<float> blueSum_;
    int blueRow_ = -1, blueOffset_ = 0;
};

// The stage on pixels x0 ... x0 + 3 of row y alone (x0 a multiple of 4), with
// exactly the values the row form gives there: the probe's and the one-pixel
// pipeline's form.
void ApplyChromaticAberration(int x0, int y, Vec4& R, Vec4& G, Vec4& B);

}  // namespace Keldra2
