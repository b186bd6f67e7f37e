// The display parameters of one element for the save calls.
#include <cstring>

#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/ImageEntry.h"

namespace Keldra2 {
namespace {

// The longest start of `utf8` that fits `room` bytes and ends at a character boundary.
qsizetype CutAtCharacter(const QByteArray& utf8, qsizetype room) {
    if (utf8.size() <= room) return utf8.size();
    // Starts at the first byte that no longer fits. For "abé" (61 62 C3 A9) and room 3, byte 3 is
    // A9, a continuation, so n steps back to 2, where C3 starts the character; the result is "ab"
    // without half a letter.
    qsizetype n = room;
    // Continuation bytes are 10xxxxxx: step back to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

// The initializers are positional and must follow the field order of DoFSettings. Display and save
// both use this, so a change here affects the two alike.
DoFSettings ImageEntry::DoFSettingsOf(const ColorCorrection::ColorInfo& c) {
    return DoFSettings{c.DefocusAmount(), c.ZFocalPoint(), c.BoostHighlights(),
                       c.DofCompress(),   c.DofEnabled(),  c.DofHighQuality()};
}

// Glare has no switch of its own: it is enabled when the filters are on and both weight and size
// are above zero.
GlareSettings ImageEntry::GlareSettingsOf(const ColorCorrection::ColorInfo& c) {
    return GlareSettings{c.GlareSize(), c.GlareWeight(), c.GlareThresh(), c.GlareAdditive(),
                         c.FiltersEnabled() && c.GlareWeight() > 0 && c.GlareSize() > 0};
}

// The save-side counterpart of DisplayParameters, used for single files and PSD layers. It follows
// the output settings instead of the viewer's state, so the displayed channel, the split view and
// the clamped view have no influence on a file.
ImageSaveSettings ImageEntry::GetSaveSettings(const RenderElement& element, bool isCCBatch,
                                              float customGamma) const {
    using ColorCorrection::ColorInfo;
    const SettingsClass& s = Root::CurrentSettings();
    const ColorInfo& c = ccInfo ? *ccInfo : ColorInfo::Global();
    const bool notMain = element.type != ElementType::Main;

    // Zeroing the whole record also terminates elementName, because at most sizeof - 1 bytes are
    // copied into it.
    ImageSaveSettings r{};
    r.id = element.id;
    const QByteArray name = element.name.toUtf8();
    const qsizetype n = CutAtCharacter(name, static_cast<qsizetype>(sizeof r.elementName) - 1);
    std::memcpy(r.elementName, name.constData(), static_cast<size_t>(n));

    // customGamma counts only under useMaxGammaForOutput, where a caller without one passes 0 and
    // -1 is sent. Otherwise the order is 1.0 for elements with gamma disabled, then the user's
    // gamma, then the original one.
    if (s.useMaxGammaForOutput)
        r.gamma = customGamma > 0 ? customGamma : -1.0f;
    else if (notMain && s.disableGamma_RE)
        r.gamma = 1.0f;
    else if (c.MatrixEnabled())
        r.gamma = c.Gamma();
    else
        r.gamma = originalGamma;

    // A color correction batch ignores disableCCOutput, since the correction is its purpose, but
    // disableCC_RE still applies to it.
    const bool ccOff = (notMain && s.disableCC_RE) || (!isCCBatch && s.disableCCOutput);
    const bool filtersOff = ccOff || !c.FiltersEnabled();
    const auto matrix = c.ColorMatrix12();

    int f = 0;
    if (!ccOff) {
        if (c.LUTisLogarithmic()) f |= PRC_LUTLOG;
        if (c.ReverseLutOrder()) f |= PRC_LUTREVERSE;
        if (c.CurvesEnabled()) f |= PRC_CURVES;
        if (c.SRGB() && !s.disableSRGBForOutput) f |= PRC_SRGB;
        if (c.ChromaticRed()) f |= PRC_CARED;
        if (c.ChromaticGreen()) f |= PRC_CAGREEN;
        if (c.ChromaticBlue()) f |= PRC_CABLUE;
        if (matrix) f |= PRC_MATRIX;
        if (c.MatrixEnabled() && c.Contrast() != 1.0f) f |= PRC_SCURVECONTRAST;
    }
    r.flags = f;
    // Copied even with color correction off; PRC_MATRIX in the flags says whether there is a
    // matrix to apply.
    if (matrix) std::copy(matrix->begin(), matrix->end(), r.cm);

    const bool lutLoaded = c.LUT3D() && c.LUT3D()->ID != 0;
    // Unlike the display, a weight of 0 does not clear the ID here; the weight travels alongside
    // in LutWeight.
    r.LutID = !ccOff && c.LUTEnabled() && lutLoaded ? c.LUT3D()->ID : 0;
    r.LutWeight = c.LUTWeight();
    r.vignetteIntensity = !ccOff && c.VignetteEnabled() ? c.VignetteIntensity() : 0;
    r.vignetteOffsetX = c.VignetteOffsetX();
    r.vignetteOffsetY = c.VignetteOffsetY();
    r.vignetteFalloff = c.VignetteFalloff();
    r.caIntensity = !ccOff && c.VignetteEnabled() ? c.ChromaticAberration() : 0;
    r.blurSharpen = filtersOff ? 0 : c.BlurSharpen();
    r.bloomWeight = filtersOff ? 0 : c.BloomWeight();
    r.fireflyThresh = filtersOff ? 0 : c.FireflyThresh();
    r.noiseThresh = filtersOff ? 0 : c.NoiseThresh();
    r.bloomSize = c.BloomSize();
    r.bloomThresh = c.BloomThresh();
    r.bloomSaturation = c.BloomSaturation();
    const bool tonemapping = !ccOff && c.TonemappingEnabled();
    r.tonemappingHightlights = tonemapping ? c.TonemappingHighlights() : 0;
    r.tonemappingShadows = tonemapping ? c.TonemappingShadows() : 0;
    // The ICC transform has an output switch of its own, so a file can be saved without the
    // profile that the viewer applies.
    r.iccTransformId = !ccOff && c.IccEnabled() && !s.disableIccOutput ? c.IccTransformId() : 0;
    r.iccWeight = c.IccWeight();
    r.sCurveContrast = c.Contrast();
    r.dofSettings = DoFSettingsOf(c);
    r.glareSettings = GlareSettingsOf(c);
    return r;
}

}  // namespace Keldra2
