// Complex values of the program: two reals, real part first, and the four
// complex operations, each built from rounded real operations in a fixed order.
#pragma once

#include "services/real.h"

namespace nf {

struct Complex {
  Real re;
  Real im;
};

// Modulus by the scaled form larger * sqrt(1 + (smaller/larger)^2).
Real complex_abs(Complex z);
// (p1 + i p2) * (p3 + i p4).
Complex complex_mul(Real p1, Real p2, Real p3, Real p4);
// (a + i b) / (c + i d): the divisor's parts come first. c = d = 0 is 2100.
Complex complex_div(Real c, Real d, Real a, Real b);
// e^(x + i y) = (cos y * e^x, sin y * e^x).
Complex complex_exp(Complex z);

inline Complex complex_mul(Complex p, Complex q) {
  return complex_mul(p.re, p.im, q.re, q.im);
}
// numerator / divisor.
inline Complex complex_div(Complex numerator, Complex divisor) {
  return complex_div(divisor.re, divisor.im, numerator.re, numerator.im);
}

}  // namespace nf
