// The constant-noise circle.
//
// With N = (fi - fmin)|1 + GAopt|^2 / (4 r), the sources of noise factor fi
// lie on the circle of centre GAopt / (1 + N) and radius
// sqrt(N^2 + N (1 - |GAopt|^2)) / (1 + N).
#include "noise/circle.h"

#include "noise/formulas.h"

namespace nf {

void noise_circle(const Real& NFopt, const Real& r, const Complex& GAopt, const Real& NFcir,
                  Complex& Gcir, Real& radius) {
  const Real fmin = noise_factor(NFopt);
  const Real fi = noise_factor(NFcir);
  const Real g2 = squared_modulus(GAopt);

  Real t = (kOne - g2) * r;
  const Complex one_plus_optimum{kOne + GAopt.re, without_minus_zero(GAopt.im)};
  t = t / squared_modulus(one_plus_optimum);

  // The two factors (1 - g2) cancel in exact arithmetic; both are kept.
  const Real excess = fi - fmin;
  const Real quotient = excess / (kFour * t);
  const Real n = quotient * (kOne - g2);

  const Real one_plus_n = kOne + n;
  Gcir = complex_div(one_plus_n, kZero, GAopt.re, GAopt.im);

  const Real nn = n * n;
  const Real cross = (kOne - g2) * n;
  const Real root = real_sqrt(nn + cross);
  radius = root / (kOne + n);
}

}  // namespace nf
