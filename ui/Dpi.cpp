/*
 * Scales sizes by a factor fetched on first use and then kept in a static.
 */
#include "ui/Dpi.h"

#include <cmath>

#include "engine/exports.h"

namespace Keldra2 {

float Dpi::dpiScalingFactor = 0;

float Dpi::DpiScalingFactor() {
    if (dpiScalingFactor == 0) dpiScalingFactor = GetDpiScalingFactor();
    return dpiScalingFactor;
}

int Dpi::Scale(int value) {
    // At a factor of 1.5, 3 gives 4.5 and so 4, while 5 gives 7.5 and so 8.
    return static_cast<int>(
        std::nearbyint(static_cast<double>(static_cast<float>(value) * DpiScalingFactor())));
}

float Dpi::Scale(float value) { return value * DpiScalingFactor(); }

}  // namespace Keldra2
