// The dialogue's own formulas, on the noise model
//   F = Fmin + 4 r |Gs - Gopt|^2 / ((1 - |Gs|^2) |1 + Gopt|^2).
// Every square of a modulus is the modulus raised to the real power 2.0.
#include "dialogue/formulas.h"

namespace nf {

namespace {

Real squared_modulus(Complex z) {
  return real_pow(complex_abs(z), kTwo);
}

// A noise figure in dB as a noise factor.
Real noise_factor(Real nf_db) {
  return real_pow(kTen, real_div(nf_db, kTen));
}

}  // namespace

Real degrees_to_radians_factor() {
  static const Real rad = real_div(real_const("3.14159"), real_const("180.0"));
  return rad;
}

Complex polar_to_complex(Real m, Real a, Real RAD) {
  const Real t = real_mul(a, RAD);
  const Complex z = complex_mul(kZero, kOne, t, kZero);
  const Complex e = complex_exp(z);
  return complex_mul(e.re, e.im, m, kZero);
}

Real redefined_gradient(Real NFopt, Complex GAopt, Real Nfdb1, Complex Gs1) {
  const Real F1 = noise_factor(Nfdb1);
  const Real Fmin = noise_factor(NFopt);
  const Complex A{real_add(GAopt.re, kOne), real_add(GAopt.im, kZero)};
  const Real g1 = squared_modulus(Gs1);
  const Real q = squared_modulus(A);
  Real r = real_mul(real_sub(kOne, g1), q);
  const Complex D{real_sub(GAopt.re, Gs1.re), real_sub(GAopt.im, Gs1.im)};
  const Real d = squared_modulus(D);
  r = real_div(r, real_mul(d, kFour));
  return real_mul(real_sub(F1, Fmin), r);
}

Real noise_figure_at(Complex Gamma, Real NFopt, Complex GAopt, Real r) {
  const Real Fmin = noise_factor(NFopt);
  const Complex D{real_sub(GAopt.re, Gamma.re), real_sub(GAopt.im, Gamma.im)};
  Real w = real_mul(real_mul(squared_modulus(D), kFour), r);
  const Complex A{real_add(kOne, GAopt.re), real_add(kZero, GAopt.im)};
  const Real g = squared_modulus(Gamma);
  const Real q = squared_modulus(A);
  w = real_div(w, real_mul(real_sub(kOne, g), q));
  const Real F = real_add(w, Fmin);
  return real_mul(real_log10(F), kTen);
}

}  // namespace nf
