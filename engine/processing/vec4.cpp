/*
 * Natural logarithm and exponential of four floats at once. Both split the argument into a power
 * of two and a small remainder, evaluate a polynomial on the remainder and put the power back.
 * They keep no state.
 */
#include "engine/processing/vec4.h"

namespace Keldra2 {

Vec4 Log(Vec4 xin) {
    const Vec4 one(1.0f);
    Vec4 invalid = CmpLe(xin, Vec4::Zero()) | CmpUnord(xin, xin);
    Vec4 x = Max(xin, AsFloat(Vec4i(0x00800000)));  // smallest normal: denormals read as it
    Vec4i e = ShiftRightLogical(AsInt(x), 23);
    x = x & AsFloat(Vec4i(~0x7f800000));
    // Leaves a mantissa in 0.5 ... 1. For 8 it is 0.5 and fe is 4, since 0.5 * 2^4 = 8.
    x = x | Vec4(0.5f);
    e = e - Vec4i(0x7f);
    Vec4 fe = ToFloat(e) + one;
    // Below the root of 1/2 the mantissa is doubled and the exponent lowered, which keeps the
    // remainder near zero. For 8 that gives x = 0 and fe = 3, so the result is 3 * ln 2.
    Vec4 mask = CmpLt(x, Vec4(0.707106781186547524f));
    Vec4 tmp = x & mask;
    x = x - one;
    fe = fe - (one & mask);
    x = x + tmp;
    Vec4 z = x * x;
    Vec4 y(7.0376836292E-2f);
    y = y * x + Vec4(-1.1514610310E-1f);
    y = y * x + Vec4(1.1676998740E-1f);
    y = y * x + Vec4(-1.2420140846E-1f);
    y = y * x + Vec4(1.4249322787E-1f);
    y = y * x + Vec4(-1.6668057665E-1f);
    y = y * x + Vec4(2.0000714765E-1f);
    y = y * x + Vec4(-2.4999993993E-1f);
    y = y * x + Vec4(3.3333331174E-1f);
    y = y * x;
    y = y * z;
    y = y + fe * Vec4(-2.12194440e-4f);
    y = y - z * Vec4(0.5f);
    x = x + y;
    x = x + fe * Vec4(0.693359375f);
    return x | invalid;  // all bits set: not a number
}

Vec4 Exp(Vec4 xin) {
    const Vec4 one(1.0f);
    Vec4 x = Min(xin, Vec4(88.3762626647949f));
    x = Max(x, Vec4(-88.3762626647949f));
    Vec4 fx = x * Vec4(1.44269504088896341f) + Vec4(0.5f);
    Vec4 t = ToFloat(TruncToInt(fx));
    // Truncation goes toward zero, so negatives need a step down: -1.3 gives -1, which is greater,
    // and becomes -2.
    fx = t - (CmpGt(t, fx) & one);  // floor
    x = x - fx * Vec4(0.693359375f);
    x = x - fx * Vec4(-2.12194440e-4f);
    Vec4 z = x * x;
    Vec4 y(1.9875691500E-4f);
    y = y * x + Vec4(1.3981999507E-3f);
    y = y * x + Vec4(8.3334519073E-3f);
    y = y * x + Vec4(4.1665795894E-2f);
    y = y * x + Vec4(1.6666665459E-1f);
    y = y * x + Vec4(5.0000001201E-1f);
    y = y * z + x + one;
    // 2^fx; fx can reach 128 at the top of the range, so split the scale in two.
    Vec4i n = TruncToInt(fx);
    // 128 splits into 64 and 64. One scale of 2^128 would be infinity.
    Vec4i half = Vec4i(_mm_srai_epi32(n, 1));
    Vec4i rest = n - half;
    Vec4 s1 = AsFloat((half + Vec4i(0x7f)) << 23);
    Vec4 s2 = AsFloat((rest + Vec4i(0x7f)) << 23);
    return y * s1 * s2;
}

}  // namespace Keldra2
