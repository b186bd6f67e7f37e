#include "engine/processing/effects.h"

namespace Keldra2 {

void ApplyEffects(RGBABuffer&, float, float, float, float, float, float, float, const DoFSettings&,
                  const GlareSettings&, ProcessingProgressCallback) {
    // The effects come with their own work; until then the stage leaves the
    // buffer as it is.
}

}  // namespace Keldra2
