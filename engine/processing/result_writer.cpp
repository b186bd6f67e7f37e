/*
 * Packs four processed float pixels at a time into 32-bit display pixels, in full colour, one
 * channel in its own colour, or one channel as grey. CreateResultWriter picks the writer from the
 * flags and fills in its switches and clamp colours before handing it out. After that, write only
 * reads those fields and keeps no state between calls. Each write builds the colour bits and the
 * alpha byte apart and ORs them together, so the two must not overlap.
 */
#include "engine/processing/result_writer.h"

#include "engine/api/types.h"
#include "engine/processing/pipeline_state.h"

namespace Keldra2 {
namespace {

// trunc(v * 255) of v held to 0 ... 1: first at most 1, then at least 0, so a
// value that is not a number gives 255.
inline Vec4i Byte01(Vec4 v) { return TruncToInt(Max(Min(v, Vec4(1.0f)), Vec4::Zero()) * Vec4(255.0f)); }

inline Vec4i AlphaBits(const ImageProcessResultWriter& w, Vec4 a) {
    return w.opaque ? Vec4i(static_cast<int32_t>(0xFF000000u)) : Byte01(a) << 24;
}

}  // namespace

void RGBAResultWriter::write(void* out, const Vec4* in) const {
    const Vec4 zero = Vec4::Zero(), one(1.0f), k255(255.0f);
    Vec4 r = Max(in[0], zero), g = Max(in[1], zero), b = Max(in[2], zero);  // not a number: 0
    if (showClamped) {
        // One channel above 1 marks the whole pixel, so (1.2, 0.3, 0) turns wholly into the clamp
        // colour. Exactly 1.0 is not marked. The test has to come before the Min below, which
        // would hide the excess.
        Vec4 over = CmpGt(r, one) | CmpGt(g, one) | CmpGt(b, one);
        r = Select(over, clampR, r);
        g = Select(over, clampG, g);
        b = Select(over, clampB, b);
    }
    Vec4i R8 = TruncToInt(Min(r, one) * k255), G8 = TruncToInt(Min(g, one) * k255),
          B8 = TruncToInt(Min(b, one) * k255);
    Vec4i px = AlphaBits(*this, in[3]) | (R8 << 16) | (G8 << 8) | B8;
    px.StoreU(out);
}

void FilterResultWriter::write(void* out, const Vec4* in) const {
    const Vec4 v = in[channel];
    // The shift is 16, 8 or 0 for channel 0, 1 or 2, which puts the byte in its own colour's
    // place. Channel 3 would make it negative.
    Vec4i value = Byte01(v) << (16 - 8 * channel);
    if (showClamped) value = Select(CmpGt(v, Vec4(1.0f)), clampPixel, value);
    // clampPixel carries 255 in its top byte. The mask drops that, so alpha comes from AlphaBits
    // alone.
    Vec4i px = AlphaBits(*this, in[3]) | (value & Vec4i(0x00FFFFFF));
    px.StoreU(out);
}

void IntensityResultWriter::write(void* out, const Vec4* in) const {
    const Vec4 v = in[channel];
    Vec4i b = Byte01(v);
    Vec4i value = (b << 16) | (b << 8) | b;
    if (showClamped) value = Select(CmpGt(v, Vec4(1.0f)), clampPixel, value);
    Vec4i px = AlphaBits(*this, in[3]) | (value & Vec4i(0x00FFFFFF));
    px.StoreU(out);
}

std::unique_ptr<ImageProcessResultWriter> CreateResultWriter(int32_t flags) {
    std::unique_ptr<ImageProcessResultWriter> w;
    if (flags & PRC_CHANNEL_RGB)
        w = std::make_unique<RGBAResultWriter>();
    else if (flags & PRC_CHANNEL_ALPHA_INT)
        w = std::make_unique<IntensityResultWriter>(3);
    else if (flags & PRC_CHANNEL_RED)
        w = std::make_unique<FilterResultWriter>(0);
    else if (flags & PRC_CHANNEL_GREEN)
        w = std::make_unique<FilterResultWriter>(1);
    else if (flags & PRC_CHANNEL_BLUE)
        w = std::make_unique<FilterResultWriter>(2);
    else if (flags & PRC_CHANNEL_RED_INT)
        w = std::make_unique<IntensityResultWriter>(0);
    else if (flags & PRC_CHANNEL_GREEN_INT)
        w = std::make_unique<IntensityResultWriter>(1);
    else if (flags & PRC_CHANNEL_BLUE_INT)
        w = std::make_unique<IntensityResultWriter>(2);
    else
        w = std::make_unique<RGBAResultWriter>();  // no view bit: colour
    w->showClamped = (flags & PRC_CHANNEL_CLAMPED) ? 1 : 0;
    w->opaque = (flags & PRC_CHANNEL_OPAQUE) ? 1 : 0;
    if (w->showClamped) {
        const PipelineState& p = Pipeline();
        w->clampR = Vec4(p.clampR / 255.0f);
        w->clampG = Vec4(p.clampG / 255.0f);
        w->clampB = Vec4(p.clampB / 255.0f);
        w->clampPixel = Vec4i(static_cast<int32_t>(0xFF000000u | uint32_t(p.clampR) << 16 |
                                                   uint32_t(p.clampG) << 8 | p.clampB));
    } else {
        w->clampR = w->clampG = w->clampB = Vec4::Zero();
        w->clampPixel = Vec4i(0);
    }
    return w;
}

}  // namespace Keldra2
