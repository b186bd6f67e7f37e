// Doubles become ints through this one conversion, never by an undefined cast.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace Keldra2 {

// Truncates toward zero; NaN gives 0, values beyond int saturate.
inline int ToInt(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}

}  // namespace Keldra2
