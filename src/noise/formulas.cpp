// The noise model's formulas, one rounded operation at a time in the order
// written.
#include "noise/formulas.h"

namespace nf {

Real noise_factor(Real nf_db) {
  return real_pow(kTen, nf_db / kTen);
}

Real squared_modulus(Complex z) {
  return real_pow(complex_abs(z), kTwo);
}

//   r = (F1 - Fmin) (1 - |Gs1|^2) |1 + GAopt|^2 / (4 |GAopt - Gs1|^2)
Real redefined_gradient(Real NFopt, Complex GAopt, Real Nfdb1, Complex Gs1) {
  const Real F1 = noise_factor(Nfdb1);
  const Real Fmin = noise_factor(NFopt);
  const Complex one_plus_optimum{GAopt.re + kOne, without_minus_zero(GAopt.im)};
  const Real g1 = squared_modulus(Gs1);
  const Real q = squared_modulus(one_plus_optimum);
  Real r = (kOne - g1) * q;
  const Complex distance{GAopt.re - Gs1.re, GAopt.im - Gs1.im};
  const Real d = squared_modulus(distance);
  r = r / (d * kFour);
  return (F1 - Fmin) * r;
}

//   Nf = 10 log10(Fmin + 4 r |GAopt - Gamma|^2 / ((1 - |Gamma|^2) |1 + GAopt|^2))
Real noise_figure_at(Complex Gamma, Real NFopt, Complex GAopt, Real r) {
  const Real Fmin = noise_factor(NFopt);
  const Complex distance{GAopt.re - Gamma.re, GAopt.im - Gamma.im};
  const Real d = squared_modulus(distance);
  Real w = d * kFour * r;
  const Complex one_plus_optimum{kOne + GAopt.re, without_minus_zero(GAopt.im)};
  const Real g = squared_modulus(Gamma);
  const Real q = squared_modulus(one_plus_optimum);
  w = w / ((kOne - g) * q);
  const Real F = w + Fmin;
  return real_log10(F) * kTen;
}

}  // namespace nf
