// The complex operations, each a fixed sequence of rounded real operations.
// A failure of one of those operations is reported as a failure of the
// complex operation the program called.
#include "services/complex.h"

#include <cstdint>

#include "services/failure.h"
#include "services/real.h"
#include "services/real_round.h"

namespace nf {
Real complex_abs(Complex z) {
  return as_operation(RuntimeOp::complex_abs, [&] {
    const Real a = real_abs(z.re);
    const Real b = real_abs(z.im);
    Real m;
    Real r;
    if (a > b) {
      m = a;
      r = real_div(b, a);
    } else {
      m = b;
      r = m.is_zero() ? kZero : real_div(z.re, m);
    }
    // The scaled form squares only the ratio, never a part.
    return real_mul(m, real_sqrt(real_add(kOne, real_mul(r, r))));
  });
}

Complex complex_mul(Real p1, Real p2, Real p3, Real p4) {
  return as_operation(RuntimeOp::complex_mul, [&] {
    Complex product;
    product.re = real_sub(real_mul(p1, p3), real_mul(p2, p4));
    product.im = real_add(real_mul(p1, p4), real_mul(p2, p3));
    return product;
  });
}

Complex complex_div(Real c, Real d, Real a, Real b) {
  // A zero divisor is refused before any operation.
  if (c.is_zero() && d.is_zero())
    raise_arith_failure(FailureCode::real_divide_by_zero, RuntimeOp::complex_div);
  return as_operation(RuntimeOp::complex_div, [&] {
    // No scaling: the squares of the divisor's parts are formed, once for
    // each part of the quotient.
    Complex quotient;
    const Real re_num = real_add(real_mul(c, a), real_mul(d, b));
    quotient.re = real_div(re_num, real_add(real_mul(c, c), real_mul(d, d)));
    const Real im_num = real_sub(real_mul(c, b), real_mul(d, a));
    quotient.im = real_div(im_num, real_add(real_mul(c, c), real_mul(d, d)));
    return quotient;
  });
}

Complex complex_exp(Complex z) {
  return as_operation(RuntimeOp::complex_exp, [&] {
    const Real t = real_exp(z.re);
    Complex value;
    value.re = real_mul(real_cos(z.im), t);
    value.im = real_mul(real_sin(z.im), t);
    return value;
  });
}

}  // namespace nf
