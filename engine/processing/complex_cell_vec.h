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

}  // namespace Keldra2
