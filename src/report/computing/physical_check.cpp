// The physical conditions of noise parameters (physical_check.h).
#include "report/computing/physical_check.h"

#include <cmath>

#include "report/vocabulary/matrix4.h"

namespace nf::report {

using CDouble = std::complex<double>;

// Evaluates four conditions on fitted noise parameters as pass flags with signed margins, then
// grades the failures by their uncertainty. check_physical must run first, since
// judge_significance reads its flags and margins and rewrites the states. Fmin = 1.5, r = 0.2 and
// gopt = 0 give N = 0.2, a ratio of 1.6 and a bound margin of 0.3.
PhysicalCheck check_physical(double fmin, double r, CDouble gopt) {
  PhysicalCheck check;
  check.fmin = fmin;
  check.r = r;
  check.gamma_magnitude = std::abs(gopt);
  const double one_plus = std::norm(1.0 + gopt);
  check.invariant = r * (1.0 - std::norm(gopt)) / one_plus;
  check.ratio = fmin > 1.0 ? 4.0 * check.invariant / (fmin - 1.0) : std::nan("");
  check.fmin_ok = fmin >= 1.0;
  check.r_ok = r > 0.0;
  check.gamma_ok = check.gamma_magnitude < 1.0;
  check.bound_ok = fmin - 1.0 <= 4.0 * check.invariant;
  const double margins[4] = {fmin - 1.0, r, 1.0 - check.gamma_magnitude,
                             4.0 * check.invariant - (fmin - 1.0)};
  const bool oks[4] = {check.fmin_ok, check.r_ok, check.gamma_ok, check.bound_ok};
  for (int c = 0; c < 4; ++c) {
    check.margins[c].margin = margins[c];
    check.margins[c].state = oks[c] ? ConditionState::ok : ConditionState::violated;
  }
  return check;
}

void judge_significance(PhysicalCheck& check, const NoiseParameters& p, const Uncertainties& u) {
  // The margins' derivatives with respect to (fmin, r, gopt, bopt); the
  // margin of |GAopt| < 1 takes the magnitude's own variance.
  const double gradients[4][kUnknowns] = {
      {1.0, 0.0, 0.0, 0.0},
      {0.0, 1.0, 0.0, 0.0},
      {0.0, 0.0, 0.0, 0.0},
      {-1.0, 4.0 * p.g_opt, 4.0 * p.rn, 0.0},
  };
  const bool oks[4] = {check.fmin_ok, check.r_ok, check.gamma_ok, check.bound_ok};
  for (int c = 0; c < 4; ++c) {
    ConditionMargin& m = check.margins[c];
    double variance = 0.0;
    if (c == 2) {
      variance = u.covariance[2][2];
    } else {
      // The bound's gradient row comes from writing N as rn g_opt, which makes its margin 4 rn
      // g_opt - (Fmin - 1).
      variance = quadratic(gradients[c], u.admittance_covariance, gradients[c]);
    }
    // Zero stands for unknown, and a zero sigma keeps a failed condition violated below.
    m.sigma = u.ok && variance > 0.0 && std::isfinite(variance) ? std::sqrt(variance) : 0.0;
    if (oks[c]) {
      m.state = ConditionState::ok;
    } else {
      // With sigma 0.01 the limit is -0.03: a margin of -0.02 is not significant, -0.04 is
      // violated.
      m.state = m.sigma > 0.0 && m.margin >= -kSignificantSigmas * m.sigma
                    ? ConditionState::not_significant
                    : ConditionState::violated;
    }
  }
}

}  // namespace nf::report
