// The four-point noise-parameter fit.
//
// The noise equation F = fmin + (r/g)|y - yopt|^2 is linear in the unknowns
// x1 = fmin - 2 r gopt, x2 = r (gopt^2 + bopt^2), x3 = r, x4 = r bopt when
// written as F = x1 + x2 (1/g) + x3 ((g^2 + b^2)/g) + x4 (-2b/g). One solve
// of that form gives the estimate; Newton steps on the non-linear residuals
// then confirm it (or polish it when rounding made a correction large).
#include "noise/fit.h"

#include "noise/formulas.h"
#include "noise/solver.h"

namespace nf {

namespace {

// The largest correction still counted as converged: the single-precision
// value nearest 5.0e-5.
constexpr Real kConvergenceThreshold = Real::from_bits(0x3851B717);

}  // namespace

FitResult fit_noise_parameters(const Real Nfdb[4], const Complex Gs[4], std::int32_t max_iterations,
                               SolverMessages& messages) {
  Real g[4];
  Real b[4];
  Real F[4];
  Real c1[4];
  Real c2[4];
  Real c3[4];
  Real c4[4];
  Real rhs[4];
  FitResult result;

  // Source admittances y = (1 - Gs) / (1 + Gs), noise factors and the rows
  // of the linear form.
  for (int i = 0; i < 4; ++i) {
    const Real divisor_re = kOne + Gs[i].re;
    const Real divisor_im = without_minus_zero(Gs[i].im);
    const Real numerator_re = kOne - Gs[i].re;
    const Real numerator_im = kZero - Gs[i].im;
    const Complex y = complex_div(divisor_re, divisor_im, numerator_re, numerator_im);
    g[i] = y.re;
    b[i] = y.im;

    F[i] = noise_factor(Nfdb[i]);

    c1[i] = kOne;
    c2[i] = kOne / g[i];
    const Real gg = g[i] * g[i];
    const Real bb = b[i] * b[i];
    c3[i] = (gg + bb) / g[i];
    c4[i] = -(b[i] / g[i] * kTwo);
    rhs[i] = F[i];
  }

  // Linear estimate.
  if (solve_4x4(c1, c2, c3, c4, rhs, messages) == SolveStatus::zero_diagonal) {
    result.outcome = FitOutcome::zero_diagonal;
    return result;
  }

  Real gradient = rhs[2];
  Real bopt = rhs[3] / gradient;
  const Real x2_over_r = rhs[1] / gradient;
  const Real gopt2 = x2_over_r - bopt * bopt;
  if (gopt2 < kZero) {
    result.outcome = FitOutcome::no_real_optimum;
    return result;
  }

  Real gopt = real_sqrt(gopt2);
  Real fmin = kTwo * gradient * gopt + rhs[0];

  for (std::int64_t k = 1; k <= max_iterations; ++k) {
    // Correction system: the residuals of the four measurements and minus
    // their derivatives with respect to fmin, r, gopt and bopt.
    for (int i = 0; i < 4; ++i) {
      c1[i] = -(kOne / gradient);

      const Real excess = fmin - F[i];
      c2[i] = excess / (gradient * gradient);

      const Real dg = g[i] - gopt;
      c3[i] = dg * kTwo / g[i];

      const Real db = b[i] - bopt;
      c4[i] = db * kTwo / g[i];

      const Real scaled_excess = (fmin - F[i]) / gradient;
      const Real dg2 = dg * dg;
      const Real db2 = db * db;
      const Real distance = (dg2 + db2) / g[i];
      rhs[i] = scaled_excess + distance;
    }

    if (solve_4x4(c1, c2, c3, c4, rhs, messages) == SolveStatus::zero_diagonal) {
      result.outcome = FitOutcome::zero_diagonal;
      return result;
    }

    for (int i = 0; i < 4; ++i) {
      c1[i] = real_abs(rhs[i]);
    }
    const std::int32_t p = index_of_largest(c1);
    if (!(real_abs(rhs[p - 1]) > kConvergenceThreshold)) {
      // Converged: the last correction is below the threshold and is not
      // applied.
      result.outcome = FitOutcome::converged;
      result.NFopt = real_log10(fmin) * kTen;
      result.r = gradient;
      // GAopt = (1 - yopt) / (1 + yopt), with a -0 imaginary part of the
      // divisor made +0.
      const Real divisor_re = gopt + kOne;
      const Real divisor_im = without_minus_zero(bopt);
      const Real numerator_re = kOne - gopt;
      const Real numerator_im = kZero - bopt;
      result.GAopt = complex_div(divisor_re, divisor_im, numerator_re, numerator_im);
      return result;
    }

    fmin = fmin + rhs[0];
    gradient = gradient + rhs[1];
    gopt = gopt + rhs[2];
    bopt = bopt + rhs[3];
  }

  result.outcome = FitOutcome::no_convergence;
  return result;
}

}  // namespace nf
