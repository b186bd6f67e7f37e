// Four complex numbers of a ComplexCell in two registers, for the loops over
// transformed rows.
#pragma once

#include "engine/common/vec4.h"
#include "engine/processing/fft_convolution.h"

namespace Keldra2 {

struct CVec {
    Vec4 re, im;
};

inline CVec Load(const ComplexCell& c) { return {Vec4::Load(c.re), Vec4::Load(c.im)}; }
inline void Store(ComplexCell& c, CVec v) {
    v.re.Store(c.re);
    v.im.Store(c.im);
}
inline CVec Conj(CVec a) { return {a.re, Vec4::Zero() - a.im}; }
inline CVec operator+(CVec a, CVec b) { return {a.re + b.re, a.im + b.im}; }
inline CVec operator-(CVec a, CVec b) { return {a.re - b.re, a.im - b.im}; }
inline CVec Mul(CVec a, CVec b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Two real rows a and b transformed at once as a + i b: cell u of the result
// and its mirror cell (n - u) % n part into the spectra A = (z + zc) / 2 and
// B = (z - zc) / 2i, zc the mirror's conjugate.
struct RealPair {
    CVec a, b;
};
inline RealPair SplitRealPair(CVec z, CVec mirror) {
    const CVec zc = Conj(mirror);
    const CVec sum = z + zc, diff = z - zc;
    const Vec4 half(0.5f);
    return {{sum.re * half, sum.im * half}, {diff.im * half, Vec4::Zero() - diff.re * half}};
}
// The other way: the spectra of two real rows as one to transform back, whose
// real parts are row a and imaginary parts row b.
inline CVec JoinRealPair(CVec a, CVec b) { return {a.re - b.im, a.im + b.re}; }

}  // namespace Keldra2
