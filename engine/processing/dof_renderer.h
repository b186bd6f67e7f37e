// The depth-of-field renderer: the process-wide state of the effect (aperture,
// depth source, the background fill's scratch pyramid) and the effect itself.
// With a depth source the image is cut into depth layers, each blurred with the
// kernel of its own radius and composited front to back, then the still open
// background is blurred under them; without one the whole image is blurred with
// one kernel. Callers hold ProcessingMutex().
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/processing/dof_aperture.h"
#include "engine/processing/dof_layer_blur.h"
#include "engine/processing/dof_scatter.h"
#include "engine/processing/dof_zsource.h"
#include "engine/processing/image_pyramid.h"

namespace Keldra2 {

// The effect's integer error codes, raised as exceptions that the exports turn
// into their failure values.
enum DoFErrorCode : int32_t {
    kDoFNoAperture = 11,
    kDoFNoDepthRecord = 12,
    kDoFNoColorRecord = 13,
    kDoFDepthSourceFailed = 14,
};

struct DoFError : std::runtime_error {
    int32_t code;
    explicit DoFError(int32_t c) : std::runtime_error("depth of field error " + std::to_string(c)), code(c) {}
};

// (stage, fraction 0 ... 1); may be null.
typedef void (*DoFProgressCallback)(int stage, float fraction);

struct DoFLayer {
    float zMin = 1e16f;
    float zMax = -1e16f;
    int32_t minX = 100000, maxX = -1, minY = 100000, maxY = -1;
    int32_t radius = -1;  // CircleOfConfusion(zMin) truncated
    bool used = false;
};

// Milliseconds of the last layered call's steps, for the benchmark's shares.
struct DoFStepTimes {
    double layers = 0;   // building the layers and the edge radii
    double extract = 0;  // extracting, weighting and softening each layer
    double scatter = 0;  // the occlusion fills
    double blur = 0;     // blurring and compositing the layers
    double background = 0;
    double total = 0;
};

// The large images of a layered call, kept between calls of one image size so
// that pulling focus does not fault their pages in again on every call.
struct DoFScratch {
    RGBABuffer accumulator, image;
    PlaneBuffer depth;
    SpreadSource spread;
};

class DoFRenderer {
public:
    // The one renderer, created on first use and never destroyed.
    static DoFRenderer& Instance();

    std::unique_ptr<DoFAperture> aperture;
    std::unique_ptr<DoFZSource> zSource;
    std::unique_ptr<ImagePyramid> pyramidA = std::make_unique<ImagePyramid>();
    float focalPoint = 0;
    float maxRadius = 0;
    float compress = 0;
    uint8_t highQuality = 0;
    DoFStepTimes times;
    std::unique_ptr<DoFScratch> scratch;

    // The scratch images for a w x h call (contents undefined).
    DoFScratch& Scratch(int32_t w, int32_t h);

    // Replace the part as a whole; the old one goes first.
    void SetAperture(std::unique_ptr<DoFAperture> a) { aperture = std::move(a); }
    void SetZSource(std::unique_ptr<DoFZSource> z) {
        zSource.reset();
        zSource = std::move(z);
    }

    // The blur radius in pixels of normalised depth z for the current call's
    // fields: at most 125, and 0 where it would be negative or not a number.
    float CircleOfConfusion(float z) const;
};

// The number of depth layers of the next call: 10, or 30 in high quality.
extern int32_t g_dofLayerCount;

// Runs the effect on `buffer` in place. Raises DoFError(kDoFNoAperture) without
// an aperture; returns with the buffer unchanged when a depth source of another
// size is installed or a parameter is not a finite number.
void ApplyDepthOfField(DoFRenderer& renderer, RGBABuffer& buffer, float amount, float focalPoint,
                       float compress, float boostHighlights, bool highQuality, DoFProgressCallback progress);

// ---- the steps, for the tests ----

// The used layers of `buffer` over the depth plane, nearest first, with the
// layer holding the focal point split there.
std::vector<DoFLayer> BuildDepthLayers(const DoFRenderer& renderer, const RGBABuffer& buffer,
                                       const PlaneBuffer& depth);
// Per pixel the occlusion-edge radius: pixels that have a nearer neighbour of
// another layer get the larger of the two layers' radii (+ 2), else 0.
BytePlane ComputeEdgeRadii(const DoFRenderer& renderer, const RGBABuffer& buffer, const PlaneBuffer& depth,
                           const std::vector<DoFLayer>& layers);
// The factor that brightens a highlight for blur radius rb; 0 leaves the pixel.
float HighlightBoostFactor(float rb, const RGBAPixel& p);

}  // namespace Keldra2
