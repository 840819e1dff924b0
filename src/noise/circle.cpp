// The constant-noise circle.
//
// With N = (fi - fmin)|1 + GAopt|^2 / (4 r), the sources of noise factor fi
// lie on the circle of centre GAopt / (1 + N) and radius
// sqrt(N^2 + N (1 - |GAopt|^2)) / (1 + N).
#include "noise/circle.h"

namespace nf {

void noise_circle(const Real& NFopt, const Real& r, const Complex& GAopt, const Real& NFcir,
                  Complex& Gcir, Real& radius) {
  const Real fmin = real_pow(kTen, real_div(NFopt, kTen));
  const Real fi = real_pow(kTen, real_div(NFcir, kTen));
  const Real g2 = real_pow(complex_abs(GAopt), kTwo);

  Real t = real_mul(real_sub(kOne, g2), r);
  const Complex one_plus_optimum{real_add(kOne, GAopt.re), real_add(kZero, GAopt.im)};
  t = real_div(t, real_pow(complex_abs(one_plus_optimum), kTwo));

  // The two factors (1 - g2) cancel in exact arithmetic; both are kept.
  const Real excess = real_sub(fi, fmin);
  const Real quotient = real_div(excess, real_mul(kFour, t));
  const Real n = real_mul(quotient, real_sub(kOne, g2));

  Gcir = complex_div(real_add(kOne, n), kZero, GAopt.re, GAopt.im);

  const Real nn = real_mul(n, n);
  const Real cross = real_mul(real_sub(kOne, g2), n);
  const Real root = real_sqrt(real_add(nn, cross));
  radius = real_div(root, real_add(kOne, n));
}

}  // namespace nf
