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

#include "engine/processing/dof_aperture.h"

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

class DoFRenderer {
public:
    // The one renderer, created on first use and never destroyed.
    static DoFRenderer& Instance();

    std::unique_ptr<DoFAperture> aperture;

    // Replaces the aperture; the old one goes with its kernels.
    void SetAperture(std::unique_ptr<DoFAperture> a) { aperture = std::move(a); }
};

}  // namespace Keldra2
