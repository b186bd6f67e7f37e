/*
 * Decodes stored colour values by a power: 0.5 at gamma 2.2 gives about 0.218.
 */
#include "platform/sdk/gamma.h"

#include <cmath>

GammaMgr gammaMgr;

float GammaMgr::DecodeStored(float stored) const {
    // A negative base with a fractional exponent would give NaN.
    if (!enable || fileInGamma == 1.0f || stored <= 0.0f) return stored;
    return std::pow(stored, fileInGamma);
}
