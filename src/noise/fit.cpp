// The four-point noise-parameter fit.
//
// The noise equation F = fmin + (r/g)|y - yopt|^2 is linear in the unknowns
// x1 = fmin - 2 r gopt, x2 = r (gopt^2 + bopt^2), x3 = r, x4 = r bopt when
// written as F = x1 + x2 (1/g) + x3 ((g^2 + b^2)/g) + x4 (-2b/g). One solve
// of that form gives the estimate; Newton steps on the non-linear residuals
// then confirm it (or polish it when rounding made a correction large).
#include "noise/fit.h"

#include "noise/solver.h"

namespace nf {

namespace {

// The largest correction still counted as converged: the single-precision
// value nearest 5.0e-5.
Real convergence_threshold() {
  static const Real threshold = real_const("5.0e-5");
  return threshold;
}

}  // namespace

void fit_noise_parameters(const Real Nfdb[4], const Complex Gs[4],
                          const std::int32_t& max_iterations, Real& NFopt, Real& r, Complex& GAopt,
                          std::int32_t& ix) {
  Real g[4];
  Real b[4];
  Real F[4];
  Real c1[4];
  Real c2[4];
  Real c3[4];
  Real c4[4];
  Real rhs[4];

  // Source admittances, noise factors and the rows of the linear form.
  for (int i = 0; i < 4; ++i) {
    const Real divisor_re = real_add(kOne, Gs[i].re);
    const Real divisor_im = real_add(kZero, Gs[i].im);
    const Real numerator_re = real_sub(kOne, Gs[i].re);
    const Real numerator_im = real_sub(kZero, Gs[i].im);
    const Complex y = complex_div(divisor_re, divisor_im, numerator_re, numerator_im);
    g[i] = y.re;
    b[i] = y.im;

    F[i] = real_pow(kTen, real_div(Nfdb[i], kTen));

    c1[i] = kOne;
    c2[i] = real_div(kOne, g[i]);
    const Real gg = real_mul(g[i], g[i]);
    const Real bb = real_mul(b[i], b[i]);
    c3[i] = real_div(real_add(gg, bb), g[i]);
    c4[i] = real_neg(real_mul(real_div(b[i], g[i]), kTwo));
    rhs[i] = F[i];
  }

  // Linear estimate.
  solve_4x4(c1, c2, c3, c4, rhs, 0, ix);
  if (ix == 1) {
    return;
  }

  Real gradient = rhs[2];
  Real bopt = real_div(rhs[3], gradient);
  const Real x2_over_r = real_div(rhs[1], gradient);
  const Real gopt2 = real_sub(x2_over_r, real_mul(bopt, bopt));
  const bool no_real_optimum = real_compare(gopt2, kZero) < 0;

  if (!no_real_optimum) {
    Real gopt = real_sqrt(gopt2);
    Real fmin = real_add(real_mul(real_mul(kTwo, gradient), gopt), rhs[0]);

    for (std::int64_t k = 1; k <= max_iterations; ++k) {
      // Correction system: the residuals of the four measurements and minus
      // their derivatives with respect to fmin, r, gopt and bopt.
      for (int i = 0; i < 4; ++i) {
        c1[i] = real_neg(real_div(kOne, gradient));

        const Real excess = real_sub(fmin, F[i]);
        c2[i] = real_div(excess, real_mul(gradient, gradient));

        const Real dg = real_sub(g[i], gopt);
        c3[i] = real_div(real_mul(dg, kTwo), g[i]);

        const Real db = real_sub(b[i], bopt);
        c4[i] = real_div(real_mul(db, kTwo), g[i]);

        const Real scaled_excess = real_div(real_sub(fmin, F[i]), gradient);
        const Real dg2 = real_mul(dg, dg);
        const Real db2 = real_mul(db, db);
        const Real distance = real_div(real_add(dg2, db2), g[i]);
        rhs[i] = real_add(scaled_excess, distance);
      }

      solve_4x4(c1, c2, c3, c4, rhs, 0, ix);
      if (ix == 1) {
        return;
      }

      for (int i = 0; i < 4; ++i) {
        c1[i] = real_abs(rhs[i]);
      }
      std::int32_t p = 0;
      index_of_largest(0, c1, p);
      if (!(real_compare(real_abs(rhs[p - 1]), convergence_threshold()) > 0)) {
        // Converged: the last correction is below the threshold and is not
        // applied.
        NFopt = real_mul(real_log10(fmin), kTen);
        r = gradient;
        const Real divisor_re = real_add(gopt, kOne);
        const Real divisor_im = real_add(bopt, kZero);
        const Real numerator_re = real_sub(kOne, gopt);
        const Real numerator_im = real_sub(kZero, bopt);
        GAopt = complex_div(divisor_re, divisor_im, numerator_re, numerator_im);
        ix = 0;
        return;
      }

      fmin = real_add(fmin, rhs[0]);
      gradient = real_add(gradient, rhs[1]);
      gopt = real_add(gopt, rhs[2]);
      bopt = real_add(bopt, rhs[3]);
    }
  }

  // No convergence, or no real optimum (-3).
  ix = 3;
  if (no_real_optimum) {
    ix = real_to_integer(real_mul(real_from_integer(ix), real_neg(kOne)));
  }
}

}  // namespace nf
