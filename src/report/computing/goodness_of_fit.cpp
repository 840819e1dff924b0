// The chi-square test of a fit's residuals and the incomplete gamma
// function it needs.
#include "report/computing/goodness_of_fit.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "report/computing/noise_forms.h"

namespace nf::report {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kTiny = 1e-300;  // keeps the continued fraction's divisions defined
constexpr long kMaxTerms = 100000000;

// From this a on, log Gamma(a) is taken from Stirling's series.
constexpr double kStirlingFrom = 10.0;

// log(x^a e^-x / Gamma(a)), the factor both expansions share. For large a
// it is formed as a (log1p(t) - t) + log(a / 2 pi) / 2 - mu(a), t = (x - a)
// / a, mu Stirling's correction of log Gamma: no large terms cancel.
double log_prefactor(double a, double x) {
  if (a < kStirlingFrom) {
    int sign = 0;
    return a * std::log(x) - x - ::lgamma_r(a, &sign);
  }
  const double t = (x - a) / a;
  const double inverse = 1.0 / a;
  const double inverse2 = inverse * inverse;
  const double mu =
      inverse *
      (1.0 / 12.0 -
       inverse2 * (1.0 / 360.0 -
                   inverse2 * (1.0 / 1260.0 - inverse2 * (1.0 / 1680.0 - inverse2 / 1188.0))));
  return a * (std::log1p(t) - t) + 0.5 * std::log(a / (2.0 * std::numbers::pi)) - mu;
}

// P(a, x) by its series: x^a e^-x / Gamma(a + 1) * sum x^n / ((a + 1) ... (a + n)).
double lower_by_series(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (long n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + static_cast<double>(n));
    sum += term;
    if (term < sum * kEpsilon) break;
  }
  return sum * std::exp(log_prefactor(a, x));
}

// Q(a, x) by its continued fraction (modified Lentz):
// x^a e^-x / Gamma(a) * 1 / (x + 1 - a - 1 (1 - a) / (x + 3 - a - 2 (2 - a) / (x + 5 - a - ...))).
double upper_by_fraction(double a, double x) {
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (long i = 1; i < kMaxTerms; ++i) {
    const double an = -static_cast<double>(i) * (static_cast<double>(i) - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  return std::exp(log_prefactor(a, x)) * h;
}

}  // namespace

double upper_incomplete_gamma_q(double a, double x) {
  if (!(a > 0.0) || !(x >= 0.0) || !std::isfinite(a)) return std::nan("");
  if (x == 0.0) return 1.0;
  if (std::isinf(x)) return 0.0;
  if (x < a + 1.0) return 1.0 - lower_by_series(a, x);
  return upper_by_fraction(a, x);
}

double chi_square_survival(double x, int dof) {
  if (dof < 1) return std::nan("");
  return upper_incomplete_gamma_q(0.5 * static_cast<double>(dof), 0.5 * x);
}

GoodnessOfFit goodness_of_fit(std::span<const SourcePoint> points, const NoiseParameters& p,
                              const MeasurementUncertainty& sigma) {
  GoodnessOfFit g;
  const std::size_t m = points.size();
  if (m <= static_cast<std::size_t>(kUnknowns)) return g;
  // Row i: the model's derivatives and the residual, each over the point's
  // standard uncertainty.
  std::vector<Row> rows(m);
  std::vector<double> weighted(m);
  double sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const SourcePoint& s = points[i];
    const double modelled = model_noise_figure_db(p, s.g, s.b);
    const double variance =
        effective_variance(p, s.g, s.b, point_sigma_db(s, sigma.sigma_nf_db), sigma.sigma_gamma);
    if (!std::isfinite(modelled) || !(variance > 0.0) || !std::isfinite(variance) ||
        !noise_figure_gradient(p, s.g, s.b, rows[i].values)) {
      return g;
    }
    const double scale = 1.0 / std::sqrt(variance);
    for (int j = 0; j < kUnknowns; ++j) rows[i][j] *= scale;
    weighted[i] = (s.nf_db - modelled) * scale;
    sum += weighted[i] * weighted[i];
  }
  if (sigma.sigma_gamma != 0.0) {
    // The variances differ: the statistic is that of the weighted fit, the
    // weighted residuals with their part the parameters can still take up
    // removed (to first order, the minimum of the weighted sum of squares
    // near p). Without a source uncertainty every weight is the same and
    // the fit's residuals are already orthogonal to the derivatives.
    std::vector<Row> a = rows;
    std::vector<double> rhs = weighted;
    double step[kUnknowns];
    if (!solve_least_squares(a, rhs, step)) return g;
    sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      double e = weighted[i];
      for (int j = 0; j < kUnknowns; ++j) e -= rows[i][j] * step[j];
      sum += e * e;
    }
  }
  g.tested = true;
  g.degrees_of_freedom = static_cast<int>(points.size()) - kUnknowns;
  g.chi_square = sum;
  g.p_value = chi_square_survival(sum, g.degrees_of_freedom);
  return g;
}

}  // namespace nf::report
