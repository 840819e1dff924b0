// The least-squares fit: Householder QR, the linear estimate and the
// Gauss-Newton refinement.
#include "report/least_squares.h"

#include <cmath>
#include <limits>

namespace nf::report {
namespace {

constexpr double kRankTolerance = 1e-10;
constexpr double kStepTolerance = 1e-10;
constexpr double kSmallestScale = 1e-6;
constexpr int kMaxCorrections = 100;
constexpr int kMaxHalvings = 30;
// dNF/dF = 10 / (F ln 10).
const double kDbPerNeper = 10.0 / std::log(10.0);

double square(double v) {
  return v * v;
}

// The noise factor of the admittance form.
double model_noise_factor(const AdmittanceParameters& p, double g, double b) {
  return p.fmin + p.r / g * (square(g - p.gopt) + square(b - p.bopt));
}

// The sum of squared dB residuals of the used points; infinity where the
// model is not defined at one of them.
double sum_of_squares(const AdmittanceParameters& p, const SourcePoint points[], int count,
                      const bool use[]) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    if (use != nullptr && !use[i]) continue;
    const double modelled = model_noise_figure_db(p, points[i].g, points[i].b);
    if (!std::isfinite(modelled)) return std::numeric_limits<double>::infinity();
    sum += square(points[i].nf_db - modelled);
  }
  return sum;
}

AdmittanceParameters moved(const AdmittanceParameters& p, const double step[kUnknowns],
                           double fraction) {
  AdmittanceParameters q = p;
  q.fmin += fraction * step[0];
  q.r += fraction * step[1];
  q.gopt += fraction * step[2];
  q.bopt += fraction * step[3];
  return q;
}

bool step_is_small(const AdmittanceParameters& p, const double step[kUnknowns]) {
  const double values[kUnknowns] = {p.fmin, p.r, p.gopt, p.bopt};
  for (int j = 0; j < kUnknowns; ++j) {
    const double scale = std::fmax(std::fabs(values[j]), kSmallestScale);
    if (!(std::fabs(step[j]) <= kStepTolerance * scale)) return false;
  }
  return true;
}

}  // namespace

bool solve_least_squares(double a[][kUnknowns], double rhs[], int m, double x[kUnknowns]) {
  if (m < kUnknowns) return false;
  double column_scale[kUnknowns];
  for (int j = 0; j < kUnknowns; ++j) {
    double norm = 0.0;
    for (int i = 0; i < m; ++i) norm = std::hypot(norm, a[i][j]);
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    column_scale[j] = norm;
    for (int i = 0; i < m; ++i) a[i][j] /= norm;
  }

  // Householder reflections: column k below the diagonal is zeroed by
  // H = I - 2 v v^T / (v^T v), applied to the remaining columns and rhs.
  double diagonal[kUnknowns];
  for (int k = 0; k < kUnknowns; ++k) {
    double norm = 0.0;
    for (int i = k; i < m; ++i) norm = std::hypot(norm, a[i][k]);
    const double alpha = a[k][k] > 0.0 ? -norm : norm;
    diagonal[k] = alpha;
    if (norm == 0.0) continue;
    a[k][k] -= alpha;  // v = column k (rows k..m-1) - alpha e_k
    double vv = 0.0;
    for (int i = k; i < m; ++i) vv += a[i][k] * a[i][k];
    if (vv == 0.0) continue;
    for (int j = k + 1; j < kUnknowns; ++j) {
      double dot = 0.0;
      for (int i = k; i < m; ++i) dot += a[i][k] * a[i][j];
      const double f = 2.0 * dot / vv;
      for (int i = k; i < m; ++i) a[i][j] -= f * a[i][k];
    }
    double dot = 0.0;
    for (int i = k; i < m; ++i) dot += a[i][k] * rhs[i];
    const double f = 2.0 * dot / vv;
    for (int i = k; i < m; ++i) rhs[i] -= f * a[i][k];
  }

  double largest = 0.0;
  for (int k = 0; k < kUnknowns; ++k) largest = std::fmax(largest, std::fabs(diagonal[k]));
  for (int k = 0; k < kUnknowns; ++k) {
    if (!(std::fabs(diagonal[k]) > kRankTolerance * largest)) return false;
  }
  // Back substitution with R: diagonal in diagonal[], above it in a.
  for (int k = kUnknowns - 1; k >= 0; --k) {
    double sum = rhs[k];
    for (int j = k + 1; j < kUnknowns; ++j) sum -= a[k][j] * x[j];
    x[k] = sum / diagonal[k];
  }
  for (int j = 0; j < kUnknowns; ++j) {
    x[j] /= column_scale[j];
    if (!std::isfinite(x[j])) return false;
  }
  return true;
}

double model_noise_figure_db(const AdmittanceParameters& p, double g, double b) {
  const double f = model_noise_factor(p, g, b);
  if (!(f > 0.0) || !std::isfinite(f)) return std::numeric_limits<double>::quiet_NaN();
  return 10.0 * std::log10(f);
}

LeastSquaresFit fit_least_squares(const SourcePoint points[], int count, const bool use[]) {
  LeastSquaresFit fit;
  double a[kMaxMeasurements][kUnknowns];
  double rhs[kMaxMeasurements];
  int rows[kMaxMeasurements];
  int m = 0;
  for (int i = 0; i < count && i < kMaxMeasurements; ++i) {
    if (use != nullptr && !use[i]) continue;
    rows[m++] = i;
  }
  if (m < kUnknowns) {
    fit.outcome = FitOutcome::singular;
    return fit;
  }

  // Linear estimate: F = x1 + x2 (1/g) + x3 ((g^2 + b^2)/g) + x4 (-2b/g), each
  // row divided by its measured F so that the equations weigh relative (dB)
  // errors alike.
  for (int k = 0; k < m; ++k) {
    const SourcePoint& s = points[rows[k]];
    const double f = std::pow(10.0, s.nf_db / 10.0);
    a[k][0] = 1.0 / f;
    a[k][1] = 1.0 / s.g / f;
    a[k][2] = (s.g * s.g + s.b * s.b) / s.g / f;
    a[k][3] = -2.0 * s.b / s.g / f;
    rhs[k] = 1.0;
  }
  double x[kUnknowns];
  if (!solve_least_squares(a, rhs, m, x)) {
    fit.outcome = FitOutcome::singular;
    return fit;
  }
  AdmittanceParameters p;
  p.r = x[2];
  p.bopt = x[3] / p.r;
  const double gopt2 = x[1] / p.r - p.bopt * p.bopt;
  if (gopt2 > 0.0 && std::isfinite(gopt2) && p.r > 0.0) {
    p.gopt = std::sqrt(gopt2);
    p.fmin = x[0] + 2.0 * p.r * p.gopt;
  } else {
    // Measurement noise can make the linear estimate of a device with little
    // noise-figure variation unphysical (gopt^2 <= 0 or r <= 0). The
    // refinement then starts at the quietest measured source instead: yopt
    // its admittance, fmin its noise factor, r the linear estimate when it is
    // positive.
    int quietest = rows[0];
    for (int k = 1; k < m; ++k) {
      if (points[rows[k]].nf_db < points[quietest].nf_db) quietest = rows[k];
    }
    p.gopt = points[quietest].g;
    p.bopt = points[quietest].b;
    p.fmin = std::pow(10.0, points[quietest].nf_db / 10.0);
    if (!(p.r > 0.0) || !std::isfinite(p.r)) p.r = 0.1;
    fit.started_at_quietest = true;
  }

  // Gauss-Newton on the dB residuals e_i = NF_i - 10 log10 F(p; g_i, b_i):
  // the correction solves J d = e in the least-squares sense, J the
  // derivatives of the modelled noise figures.
  double sum = sum_of_squares(p, points, count, use);
  if (!std::isfinite(sum)) {
    fit.outcome = FitOutcome::no_convergence;
    return fit;
  }
  for (int correction = 0; correction < kMaxCorrections; ++correction) {
    for (int k = 0; k < m; ++k) {
      const SourcePoint& s = points[rows[k]];
      const double dg = s.g - p.gopt;
      const double db = s.b - p.bopt;
      const double f = model_noise_factor(p, s.g, s.b);
      const double w = kDbPerNeper / f;
      a[k][0] = w;
      a[k][1] = w * (dg * dg + db * db) / s.g;
      a[k][2] = w * (-2.0 * p.r * dg / s.g);
      a[k][3] = w * (-2.0 * p.r * db / s.g);
      rhs[k] = s.nf_db - 10.0 * std::log10(f);
    }
    double step[kUnknowns];
    if (!solve_least_squares(a, rhs, m, step)) {
      fit.outcome = FitOutcome::singular;
      return fit;
    }
    if (step_is_small(p, step)) {
      fit.outcome = FitOutcome::converged;
      fit.parameters = p;
      return fit;
    }
    double fraction = 1.0;
    bool accepted = false;
    for (int halving = 0; halving <= kMaxHalvings; ++halving, fraction *= 0.5) {
      const AdmittanceParameters trial = moved(p, step, fraction);
      const double trial_sum = sum_of_squares(trial, points, count, use);
      if (trial_sum < sum) {
        p = trial;
        sum = trial_sum;
        accepted = true;
        break;
      }
    }
    if (!accepted) {
      fit.outcome = FitOutcome::converged;
      fit.parameters = p;
      return fit;
    }
    fit.iterations = correction + 1;
  }
  fit.outcome = FitOutcome::no_convergence;
  fit.parameters = p;
  return fit;
}

}  // namespace nf::report
