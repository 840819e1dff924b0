// Reflection coefficients in polar form.
#include "noise/polar.h"

namespace nf {

// The product (0, 1)·(t, 0), its exponential and the product with (m, 0),
// taken step by step with their known operands. t = a·RAD is +0 or a
// normal value (a product is never -0 nor below the normal range), so:
// (0, 1)·(t, 0) is (0·t - 1·0, 0·0 + 1·t) = (+0, t), every step exact and
// unable to fail; e^(+0 + i t) is (cos t · e^+0, sin t · e^+0) with
// e^+0 = 1 and x·1 = x exactly for |x| <= 1 (a zero x gives +0, which the
// next product by m gives for it all the same); (c, s)·(m, 0) is
// (c·m - s·0, c·0 + s·m) = (c·m, s·m), since a product with a zero operand
// is +0 and x - +0 = x + +0 = x. What is left is t, cos t and sin t (their
// refusal is complex_exp's) and the two products by m (their overflow, for a
// pattern of m with exponent field 255, is complex_mul's).
Complex polar_to_complex(Real m, Real a, Real RAD) {
  const Real t = real_mul(a, RAD);
  const RealCosSin e = real_cos_sin(t, RuntimeOp::complex_exp);
  Complex z;
  z.re = real_mul(e.cos, m, RuntimeOp::complex_mul);
  z.im = real_mul(e.sin, m, RuntimeOp::complex_mul);
  return z;
}

Polar polar_for_display(Complex z, Real RAD) {
  Polar shown;
  // Named in turn, so that x·x is formed before y·y.
  const Real xx = z.re * z.re;
  const Real yy = z.im * z.im;
  shown.magnitude = real_sqrt(xx + yy);
  shown.degrees = real_atan2(z.im, z.re) / RAD;
  return shown;
}

}  // namespace nf
