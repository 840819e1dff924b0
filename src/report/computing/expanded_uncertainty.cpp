// Expanded uncertainties and Student's t distribution.
#include "report/computing/expanded_uncertainty.h"

#include <cmath>
#include <limits>

namespace nf::report {
namespace {

// The continued fraction of I_x(a, b) (modified Lentz), good for
// x < (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  constexpr double kEpsilon = 1e-16;
  double c = 1.0;
  double d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= 10000; ++m) {
    const double dm = m;
    const double even = dm * (b - dm) * x / ((a + 2.0 * dm - 1.0) * (a + 2.0 * dm));
    d = 1.0 + even * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + even / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    h *= d * c;
    const double odd = -(a + dm) * (a + b + dm) * x / ((a + 2.0 * dm) * (a + 2.0 * dm + 1.0));
    d = 1.0 + odd * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + odd / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  return h;
}

ParameterUncertainty times(const ParameterUncertainty& u, double k) {
  return {k * u.nfmin_db, k * u.rn_ohm, k * u.gamma_opt_mag, k * u.gamma_opt_deg};
}

// The two-sided 95 % quantile of Student's t with dof degrees of freedom,
// taken from known where found before (and kept there).
double residual_coverage_factor(int dof, CoverageFactors* known) {
  if (known != nullptr) {
    for (const std::pair<int, double>& f : known->found) {
      if (f.first == dof) return f.second;
    }
  }
  const double factor = student_t_quantile(0.5 + 0.5 * kCoverage, dof);
  if (known != nullptr && known->found.size() < CoverageFactors::kKept) {
    known->found.emplace_back(dof, factor);
  }
  return factor;
}

// log Gamma(a), by lgamma_r: std::lgamma writes the sign to the global
// signgam, a data race when frequencies are written side by side.
double log_gamma(double a) {
  int sign = 0;
  return ::lgamma_r(a, &sign);
}

}  // namespace

double regularized_incomplete_beta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) +
                                b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
  return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

double student_t_cdf(double t, int dof) {
  const double v = dof;
  const double tail = 0.5 * regularized_incomplete_beta(0.5 * v, 0.5, v / (v + t * t));
  return t >= 0.0 ? 1.0 - tail : tail;
}

double student_t_quantile(double p, int dof) {
  // Bisection on [0, high], the cdf increasing; 200 halvings reach the
  // resolution of a double.
  double low = 0.0;
  double high = 1.0;
  while (student_t_cdf(high, dof) < p) high *= 2.0;
  for (int i = 0; i < 200 && high - low > 4.0 * std::numeric_limits<double>::epsilon() * high;
       ++i) {
    const double middle = 0.5 * (low + high);
    (student_t_cdf(middle, dof) < p ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

ExpandedUncertainty expanded_declared(const Uncertainties& u) {
  ExpandedUncertainty e;
  if (!u.ok) return e;
  e.defined = true;
  e.factor = kDeclaredCoverageFactor;
  e.values = times(u.declared, e.factor);
  return e;
}

ExpandedUncertainty expanded_from_residuals(const Uncertainties& u, CoverageFactors* known) {
  ExpandedUncertainty e;
  if (!u.ok || !u.has_residual_estimate || u.degrees_of_freedom < 1) return e;
  e.defined = true;
  e.degrees_of_freedom = u.degrees_of_freedom;
  e.factor = residual_coverage_factor(u.degrees_of_freedom, known);
  e.values = times(u.from_residuals, e.factor);
  return e;
}

}  // namespace nf::report
