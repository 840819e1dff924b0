// The expanded uncertainty of the fitted parameters: a 95 % interval, +-k u.
// For the uncertainties propagated from the declared (or each measurement's
// own) uncertainties k = 2; for those estimated from the residuals k is the
// two-sided 95 % quantile of Student's t distribution with the residuals'
// degrees of freedom (N - 4), since s is itself an estimate.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "report/computing/uncertainty.h"

namespace nf::report {

inline constexpr double kCoverage = 0.95;
inline constexpr double kDeclaredCoverageFactor = 2.0;

// The regularized incomplete beta function I_x(a, b), 0 <= x <= 1, a, b > 0.
double regularized_incomplete_beta(double a, double b, double x);

// P(T <= t) for Student's t with dof degrees of freedom (dof >= 1).
double student_t_cdf(double t, int dof);

// The t with P(T <= t) = p (0.5 <= p < 1), to the last few bits.
double student_t_quantile(double p, int dof);

struct ExpandedUncertainty {
  bool defined = false;
  double factor = 0.0;          // k
  int degrees_of_freedom = 0;   // of the t distribution; 0: k = 2
  ParameterUncertainty values;  // k times the standard uncertainties
};

// Of the declared uncertainties (k = 2) and of those from the residuals
// (Student's t), where the uncertainties have them.
ExpandedUncertainty expanded_declared(const Uncertainties& u);
//
// known, when given, keeps the factors from the residuals found so far, by
// degrees of freedom: each is a bisection of Student's t distribution, and
// the frequencies of a sweep share them (one CoverageFactors per output,
// passed down to each frequency's).
struct CoverageFactors {
  static constexpr std::size_t kKept = 64;  // distinct degrees of freedom kept
  std::vector<std::pair<int, double>> found;
};
ExpandedUncertainty expanded_from_residuals(const Uncertainties& u,
                                            CoverageFactors* known = nullptr);

}  // namespace nf::report
