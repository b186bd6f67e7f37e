// The entry's display call: the viewer's bitmaps through the native pipeline,
// the pixel probe and the curve upload.
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPointer>
#include <atomic>
#include <stdexcept>

#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

using ColorCorrection::ColorInfo;

// The entry of the display call in progress; set and cleared under the locker.
QPointer<ImageEntry>& ProgressEntry() {
    // A QPointer turns null by itself when its entry is destroyed, so a late progress event cannot
    // reach a dead object.
    static QPointer<ImageEntry> entry;
    return entry;
}

// May run on the library's worker threads: the event is only ever queued to
// the user interface's thread.
void OnProgress(int stage, float progress) {
    // Copied now rather than read in the queued lambda: by the time that runs, ProcessBitmap has
    // usually returned and reset ProgressEntry to null.
    QPointer<ImageEntry> entry = ProgressEntry();
    ImageProcessingEventArgs args{static_cast<ProcessingPhase>(stage), progress};
    QMetaObject::invokeMethod(
        &ImageEntry::Events(),
        [entry, args] {
            // The entry may have been destroyed while the event waited in the queue; its progress
            // is then dropped.
            if (entry) Q_EMIT ImageEntry::Events().ProcessingProgress(entry.data(), args);
        },
        Qt::QueuedConnection);
}

// Opaque, Checker and Color share the RGB flag; what sets Opaque apart is PRC_CHANNEL_OPAQUE,
// which DisplayParameters adds separately.
int ChannelFlag(Quon::DisplayChannel c) {
    switch (c) {
        case Quon::DisplayChannel::Opaque:
        case Quon::DisplayChannel::Checker:
        case Quon::DisplayChannel::Color: return PRC_CHANNEL_RGB;
        case Quon::DisplayChannel::Mask: return PRC_CHANNEL_ALPHA_INT;
        case Quon::DisplayChannel::Red: return PRC_CHANNEL_RED;
        case Quon::DisplayChannel::RedIntensity: return PRC_CHANNEL_RED_INT;
        case Quon::DisplayChannel::Green: return PRC_CHANNEL_GREEN;
        case Quon::DisplayChannel::GreenIntensity: return PRC_CHANNEL_GREEN_INT;
        case Quon::DisplayChannel::Blue: return PRC_CHANNEL_BLUE;
        case Quon::DisplayChannel::BlueIntensity: return PRC_CHANNEL_BLUE_INT;
    }
    // Reached for a value outside the cases above, which is then shown as plain RGB.
    return PRC_CHANNEL_RGB;
}

}  // namespace

// Each switch covers one element type, so a Main element keeps its gamma whatever the settings
// say.
bool ImageEntry::GammaOff(const RenderElement& e) const {
    const SettingsClass& s = Root::CurrentSettings();
    return (e.type == ElementType::GBuffer && s.disableGamma_GB) ||
           (e.type == ElementType::RenderElement && s.disableGamma_RE);
}

bool ImageEntry::CcOff(const RenderElement& e) const {
    const SettingsClass& s = Root::CurrentSettings();
    return (e.type == ElementType::GBuffer && s.disableCC_GB) ||
           (e.type == ElementType::RenderElement && s.disableCC_RE);
}

// Gathers what both ProcessBitmap and GetPixelInfo hand to the native library, from the entry's
// own ccInfo or, without one, the global one. An effect that is off is passed as a zero ID,
// intensity or weight or as a missing flag, while its secondary values (offsets, sizes,
// thresholds) are filled in regardless. `dest` is only compared with the viewer's bitmaps and may
// be null.
ImageEntry::DisplayCall ImageEntry::DisplayParameters(const QImage* dest, bool populateBuffer,
                                                      bool reduceRect) const {
    const SettingsClass& s = Root::CurrentSettings();
    const ColorInfo& c = ccInfo ? *ccInfo : ColorInfo::Global();
    const RenderElement& e = ActiveElement();
    const Quon* viewer = history ? history->Viewer() : nullptr;
    const bool ccOff = CcOff(e);
    // Holds for a render anywhere in the program, not just for one that is producing this entry.
    const bool filtersDuringRenderOff = Root::isRendering && s.disableFiltersDuringRender;
    const bool filtersOff = ccOff || !c.FiltersEnabled() || filtersDuringRenderOff;

    DisplayCall p;
    // Three steps: 1.0 when gamma is switched off for this element type, the user's gamma when the
    // matrix is enabled, otherwise the gamma the image came with. With an original gamma of 2.2, a
    // user gamma of 1.8 and the matrix disabled, the result is 2.2.
    p.gamma = GammaOff(e) ? 1.0f : c.MatrixEnabled() ? c.Gamma() : originalGamma;
    p.dof = DoFSettingsOf(c);
    p.glare = GlareSettingsOf(c);
    // DoFSettingsOf and GlareSettingsOf look at the ColorInfo alone, so the render-time switch has
    // to be applied to their results here.
    if (filtersDuringRenderOff) p.dof.enabled = p.glare.enabled = false;

    int f = 0;
    if (!ccOff && c.CurvesEnabled()) f |= PRC_CURVES;
    if (!ccOff && c.SRGB()) f |= PRC_SRGB;
    // The LUT and chromatic flags are set even with color correction off: they only qualify
    // effects whose LutID and caIntensity are zeroed below in that case.
    if (c.LUTisLogarithmic()) f |= PRC_LUTLOG;
    if (c.ReverseLutOrder()) f |= PRC_LUTREVERSE;
    if (c.ChromaticRed()) f |= PRC_CARED;
    if (c.ChromaticGreen()) f |= PRC_CAGREEN;
    if (c.ChromaticBlue()) f |= PRC_CABLUE;
    // A contrast of exactly 1.0 counts as no contrast, so the curve is not requested.
    if (!ccOff && c.MatrixEnabled() && c.Contrast() != 1.0f) f |= PRC_SCURVECONTRAST;
    if (s.showClamped) f |= PRC_CHANNEL_CLAMPED;
    // Inverted on purpose: the flag asks for the skip, the parameter for the filling.
    if (!populateBuffer) f |= PRC_SKIPPOPULATE;
    if (reduceRect) f |= PRC_REDUCERECT;
    const Quon::DisplayChannel channel = viewer ? viewer->DisplayType() : Quon::DisplayChannel::Opaque;
    // Only Checker and Color let transparency through; the single-channel and mask views are
    // opaque as well.
    bool opaque = channel != Quon::DisplayChannel::Checker && channel != Quon::DisplayChannel::Color;
    // The pixel probe passes a null `dest`, so the split view does not affect it.
    if (viewer && viewer->SplitActive() && dest) {
        // The image drawn on top of a composite keeps its alpha.
        if (viewer->GetSplitType() == Quon::SplitType::CompositeBA && dest == &viewer->bitmapB)
            opaque = false;
        if (viewer->GetSplitType() == Quon::SplitType::CompositeAB && dest == &viewer->bitmapA)
            opaque = false;
    }
    if (opaque) f |= PRC_CHANNEL_OPAQUE;
    f |= ChannelFlag(channel);
    p.flags = f;

    if (!ccOff) {
        // Without a matrix hasMatrix keeps its default, and the callers test it to pass a null
        // pointer instead of p.cm.
        if (auto m = c.ColorMatrix12()) {
            p.hasMatrix = true;
            std::copy(m->begin(), m->end(), p.cm);
        }
    }
    // ID 0 stands for no LUT in the native calls, so a LUT object that still has ID 0 counts as
    // not loaded.
    const bool lutLoaded = c.LUT3D() && c.LUT3D()->ID != 0;
    p.LutID = !ccOff && c.LUTEnabled() && lutLoaded && c.LUTWeight() > 0 ? c.LUT3D()->ID : 0;
    p.LutWeight = c.LUTWeight();
    p.vignetteIntensity = !ccOff && c.VignetteEnabled() ? c.VignetteIntensity() : 0;
    p.vignetteOffsetX = c.VignetteOffsetX();
    p.vignetteOffsetY = c.VignetteOffsetY();
    p.vignetteFalloff = c.VignetteFalloff();
    // Chromatic aberration has no switch of its own here; it follows the vignette's.
    p.caIntensity = !ccOff && c.VignetteEnabled() ? c.ChromaticAberration() : 0;
    p.blurSharpen = filtersOff ? 0 : c.BlurSharpen();
    p.bloomWeight = filtersOff ? 0 : c.BloomWeight();
    p.fireflyThresh = filtersOff ? 0 : c.FireflyThresh();
    p.noiseThresh = filtersOff ? 0 : c.NoiseThresh();
    p.bloomSize = c.BloomSize();
    p.bloomThresh = c.BloomThresh();
    p.bloomSaturation = c.BloomSaturation();
    const bool tonemapping = !ccOff && c.TonemappingEnabled();
    p.tonemappingHighlights = tonemapping ? c.TonemappingHighlights() : 0;
    p.tonemappingShadows = tonemapping ? c.TonemappingShadows() : 0;
    p.iccTransformId = !ccOff && c.IccEnabled() && c.IccWeight() > 0 ? c.IccTransformId() : 0;
    p.iccWeight = c.IccWeight();
    p.sCurveContrast = c.Contrast();
    return p;
}

// Draws in the entry's own size, which is also the image's size: ProcessBitmap has compared the
// two before it gets here.
void ImageEntry::DrawMessage(QImage* image, const QString& text) const {
    image->fill(Qt::black);
    QPainter painter(image);
    painter.setPen(Root::CurrentSettings().controlsColor);
    painter.setFont(QFont());
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
}

int ImageEntry::ProcessBitmap(QImage* dest, bool populateBuffer, bool reduceRect) {
    return ProcessBitmap(dest, QRect(0, 0, width, height), populateBuffer, reduceRect);
}

// Returns the native result, -1 on failure and otherwise the time in milliseconds, or 0 when
// nothing was processed: no elements, a message drawn instead, or an empty rectangle. A null or
// unsuitable bitmap throws, but only after the check for elements, so an empty entry accepts any
// `dest`.
int ImageEntry::ProcessBitmap(QImage* dest, const QRect& updateRect, bool populateBuffer, bool reduceRect) {
    if (elements.empty()) return 0;
    if (!dest) throw std::invalid_argument("Keldra: Attempted to process a null bitmap at ProcessBitmap");
    // The library writes the record's size into it, 4 bytes a pixel.
    if (dest->isNull() || dest->format() != QImage::Format_ARGB32 || dest->size() != Size())
        throw std::invalid_argument("Keldra: Attempted to process an invalid bitmap at ProcessBitmap");
    if (isRendering) {
        // The time grows with each display update during the render; the cached text belongs to
        // the previous value and is dropped with it.
        renderTimeMs = renderStartTimeDT.msecsTo(QDateTime::currentDateTime());
        renderTimeString.clear();
    }
    RenderElement& e = ActiveElement();
    // The file is not looked for while this entry is rendering. Once `missing` is set it is taken
    // as it stands, without asking the disk again.
    if (!isRendering && (e.missing || !QFile::exists(e.filename))) {
        e.missing = true;
        DrawMessage(dest, Resources::ImageEntryMissing());
        return 0;
    }
    if (isRendering && e.type == ElementType::GBuffer) {
        DrawMessage(dest, Resources::ImageEntryGBUnavailabe());
        return 0;
    }
    // The histogram and the depth-of-field and glare preparations join here
    // once their panels exist.
    UpdateCurveLUTS();
    DisplayCall p = DisplayParameters(dest, populateBuffer, reduceRect);
    // Clipping keeps the pointer computed below inside the bitmap, even for an update rectangle
    // that hangs over an edge.
    const QRect rect = updateRect.intersected(dest->rect());
    if (rect.isEmpty()) return 0;
    Events();  // made on this thread before any progress can arrive
    int result;
    {
        // The lock spans setting the progress entry, the native call and the reset, so progress
        // from one call is not credited to another entry.
        std::lock_guard<std::mutex> lock(locker);
        ProgressEntry() = this;
        const int stride = static_cast<int>(dest->bytesPerLine());
        // Address of the rectangle's top left pixel. With a stride of 400 bytes, left 10 and top 2
        // it lies 2 * 400 + 10 * 4 = 840 bytes in. The widening to qsizetype keeps the row product
        // from overflowing an int.
        uint8_t* first = dest->bits() + static_cast<qsizetype>(rect.top()) * stride + rect.left() * 4;
        // The rectangle is passed with exclusive right and bottom edges: left 10 and width 50 give
        // 60, where QRect::right() would say 59. The first pixel pointer is already offset to that
        // rectangle.
        result = ::ProcessBitmap(
            e.id, first, stride, p.gamma, p.hasMatrix ? p.cm : nullptr, p.LutID, p.LutWeight,
            p.vignetteIntensity, p.vignetteOffsetX, p.vignetteOffsetY, p.vignetteFalloff, p.caIntensity,
            p.blurSharpen, p.bloomWeight, p.bloomSize, p.bloomThresh, p.bloomSaturation, p.fireflyThresh,
            p.noiseThresh, p.dof, p.glare, p.tonemappingHighlights, p.tonemappingShadows, p.iccTransformId,
            p.iccWeight, p.sCurveContrast,
            Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}, p.flags,
            &OnProgress);
        ProgressEntry() = nullptr;
    }
    // A failed call leaves the previous processing time in place.
    if (result == -1)
        Logger::Log("Image processing failed.");
    else
        Root::processingTime = result;
    Logger::Log(QStringLiteral("Image processing complete: {0}ms"), result);
    return result;
}

PixelInfo ImageEntry::GetPixelInfo(int x, int y) {
    PixelInfo info(x, y, Depth());
    if (elements.empty()) return info;
    const RenderElement& e = ActiveElement();
    const ColorInfo& c = ccInfo ? *ccInfo : ColorInfo::Global();
    const bool ccOff = CcOff(e);
    int f = 0;
    if (!ccOff) {
        if (c.CurvesEnabled()) {
            UpdateCurveLUTS();
            f |= PRC_CURVES;
        }
        if (c.LUTisLogarithmic()) f |= PRC_LUTLOG;
        if (c.ReverseLutOrder()) f |= PRC_LUTREVERSE;
        if (c.SRGB()) f |= PRC_SRGB;
        if (c.MatrixEnabled() && c.Contrast() != 1.0f) f |= PRC_SCURVECONTRAST;
    }
    if (c.ChromaticRed()) f |= PRC_CARED;
    if (c.ChromaticGreen()) f |= PRC_CAGREEN;
    if (c.ChromaticBlue()) f |= PRC_CABLUE;
    // The last two arguments affect nothing but p.flags, so their values do not matter here.
    const DisplayCall p = DisplayParameters(nullptr, true, false);
    float cm[7];
    std::copy(p.cm, p.cm + 7, cm);
    ::GetCCPixelInfo(e.id, x, y, info.R, info.G, info.B, info.A, info.tR, info.tG, info.tB, info.tA, p.gamma,
                     originalGamma, p.hasMatrix ? cm : nullptr, p.LutID, p.LutWeight, p.vignetteIntensity,
                     p.vignetteOffsetX, p.vignetteOffsetY, p.vignetteFalloff, p.caIntensity,
                     p.tonemappingShadows, p.tonemappingHighlights, p.iccTransformId, p.iccWeight,
                     p.sCurveContrast, f);
    return info;
}

// Uploads the curve tables that changed since the last upload and merges them once at the end.
// Calling it before every native call is cheap: with all tables marked valid it uploads nothing.
void ImageEntry::UpdateCurveLUTS() {
    ColorInfo* c = ccInfo;
    if (!c || !c->CurvesEnabled()) return;
    // One row per curve: the library's number for it, the table by reference, whether the library
    // already has it, and the setter that records the upload.
    struct Curve {
        int type;
        const ColorInfo::Table& table;
        bool valid;
        void (ColorInfo::*markCurrent)(bool);
    } curves[] = {
        {1, c->R_LUT(), c->RLUTValid(), &ColorInfo::SetRLUTValid},
        {2, c->G_LUT(), c->GLUTValid(), &ColorInfo::SetGLUTValid},
        {3, c->B_LUT(), c->BLUTValid(), &ColorInfo::SetBLUTValid},
        {0, c->RGB_LUT(), c->RGBLUTValid(), &ColorInfo::SetRGBLUTValid},
    };
    bool any = false;
    for (const Curve& curve : curves) {
        // A table of the wrong size is skipped without being marked valid, so a later call looks
        // at it again.
        if (curve.valid || curve.table.size() != static_cast<size_t>(ColorInfo::NUM_LUT_VALUES)) continue;
        // The table is const here; the copy supplies the writable pointer that data() passes on.
        std::vector<float> table = curve.table;
        Set_RGB_LUT(curve.type, table.data());
        (c->*curve.markCurrent)(true);
        any = true;
    }
    // One merge serves any number of changed curves; if only green changed, that is one upload and
    // one merge.
    if (any) CombineLUTs();
}

}  // namespace Keldra2
