// The complex operations, each a fixed sequence of rounded real operations.
// Each step names the complex operation, so a failure of one is reported as
// a failure of the complex operation the program called.
#include "services/complex.h"

#include <cstdint>

#include "services/failure.h"
#include "services/real.h"

namespace nf {
namespace {

constexpr RuntimeOp kAbs = RuntimeOp::complex_abs;
constexpr RuntimeOp kMul = RuntimeOp::complex_mul;
constexpr RuntimeOp kDiv = RuntimeOp::complex_div;
constexpr RuntimeOp kExp = RuntimeOp::complex_exp;

}  // namespace

Real complex_abs(Complex z) {
  const Real a = real_abs(z.re);
  const Real b = real_abs(z.im);
  Real m;
  Real r;
  const RealOrderKeys order = real_order_keys(a, b, kAbs);
  if (order.a > order.b) {
    m = a;
    r = real_div(b, a, kAbs);
  } else {
    m = b;
    r = m.is_zero() ? kZero : real_div(z.re, m, kAbs);
  }
  // The scaled form squares only the ratio, never a part.
  return real_mul(m, real_sqrt(real_add(kOne, real_mul(r, r, kAbs), kAbs), kAbs), kAbs);
}

Complex complex_mul(Real p1, Real p2, Real p3, Real p4) {
  Complex product;
  product.re = real_sub(real_mul(p1, p3, kMul), real_mul(p2, p4, kMul), kMul);
  product.im = real_add(real_mul(p1, p4, kMul), real_mul(p2, p3, kMul), kMul);
  return product;
}

Complex complex_div(Real c, Real d, Real a, Real b) {
  // A zero divisor is refused before any operation.
  if (c.is_zero() && d.is_zero()) raise_arith_failure(FailureCode::real_divide_by_zero, kDiv);
  // No scaling: the squares of the divisor's parts are formed, once for
  // each part of the quotient.
  Complex quotient;
  const Real re_num = real_add(real_mul(c, a, kDiv), real_mul(d, b, kDiv), kDiv);
  quotient.re = real_div(re_num, real_add(real_mul(c, c, kDiv), real_mul(d, d, kDiv), kDiv), kDiv);
  const Real im_num = real_sub(real_mul(c, b, kDiv), real_mul(d, a, kDiv), kDiv);
  quotient.im = real_div(im_num, real_add(real_mul(c, c, kDiv), real_mul(d, d, kDiv), kDiv), kDiv);
  return quotient;
}

Complex complex_exp(Complex z) {
  const Real t = real_exp(z.re, kExp);
  Complex value;
  value.re = real_mul(real_cos(z.im, kExp), t, kExp);
  value.im = real_mul(real_sin(z.im, kExp), t, kExp);
  return value;
}

}  // namespace nf
