// Reflection coefficients in polar form.
#include "noise/polar.h"

namespace nf {

Complex polar_to_complex(Real m, Real a, Real RAD) {
  const Real t = a * RAD;
  const Complex z = complex_mul(kZero, kOne, t, kZero);
  const Complex e = complex_exp(z);
  return complex_mul(e.re, e.im, m, kZero);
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
