// The least-squares fit: Householder QR, the linear estimate and the
// Gauss-Newton refinement.
#include "report/computing/least_squares.h"

#include <cmath>
#include <limits>
#include <vector>

namespace nf::report {
namespace {

constexpr double kRankTolerance = 1e-10;
constexpr double kStepTolerance = 1e-10;
constexpr double kSmallestScale = 1e-6;
constexpr int kMaxCorrections = 100;
constexpr int kMaxHalvings = 30;
// A sum of squares of a column between this and its reciprocal is formed
// without overflow or loss to underflow.
constexpr double kSafeSquares = 1e-280;
// dNF/dF = 10 / (F ln 10).
const double kDbPerNeper = 10.0 / std::log(10.0);

double square(double v) {
  return v * v;
}

// The Euclidean norm of column j of a from row first on, summed as squares
// scaled by the largest magnitude, so that no square overflows or
// underflows. Not finite when an element is not.
double column_norm(std::span<const Row> a, std::size_t first, int j) {
  // The largest magnitude as std::fmax would give it (a NaN is passed
  // over), without a call per element.
  double largest = 0.0;
  for (std::size_t i = first; i < a.size(); ++i) {
    const double magnitude = std::fabs(a[i][j]);
    if (magnitude > largest) largest = magnitude;
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) {
    for (std::size_t i = first; i < a.size(); ++i) {
      if (!std::isfinite(a[i][j])) return std::numeric_limits<double>::quiet_NaN();
    }
    return largest;
  }
  double sum = 0.0;
  for (std::size_t i = first; i < a.size(); ++i) sum += square(a[i][j] / largest);
  return largest * std::sqrt(sum);
}

// The noise factor of the admittance form.
double model_noise_factor(const AdmittanceParameters& p, double g, double b) {
  return p.fmin + p.r / g * (square(g - p.gopt) + square(b - p.bopt));
}

// The sum of squared dB residuals of the used points, each times its weight
// (fit_weights) when weighted; infinity where the model is not defined at
// one of them. The (weighted) residuals go to residual (one per used point,
// in order) when the sum is finite.
double sum_of_squares(const AdmittanceParameters& p, std::span<const SourcePoint> points,
                      int left_out, const std::vector<double>& weight,
                      std::vector<double>& residual) {
  double sum = 0.0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (static_cast<int>(i) == left_out) continue;
    const double modelled = model_noise_figure_db(p, points[i].g, points[i].b);
    if (!std::isfinite(modelled)) return std::numeric_limits<double>::infinity();
    double e = points[i].nf_db - modelled;
    if (!weight.empty()) e *= weight[i];
    residual[k++] = e;
    sum += square(e);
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

// The points used: every index but the one left out.
std::vector<int> used_rows(std::span<const SourcePoint> points, int left_out) {
  std::vector<int> rows;
  rows.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (static_cast<int>(i) != left_out) rows.push_back(static_cast<int>(i));
  }
  return rows;
}

// Gauss-Newton on the dB residuals e_i = NF_i - 10 log10 F(p; g_i, b_i): the
// correction solves J d = e in the least-squares sense, J the derivatives of
// the modelled noise figures.
void refine(std::span<const SourcePoint> points, int left_out, const std::vector<int>& rows,
            AdmittanceParameters p, LeastSquaresFit& fit) {
  const std::size_t m = rows.size();
  const std::vector<double> weight = fit_weights(points);
  // The residuals at p, kept from the sum of squares that accepted p: the
  // right-hand side of the next correction.
  std::vector<double> residual(m);
  std::vector<double> trial_residual(m);
  double sum = sum_of_squares(p, points, left_out, weight, residual);
  if (!std::isfinite(sum)) {
    fit.outcome = FitOutcome::no_convergence;
    return;
  }
  std::vector<Row> a(m);
  std::vector<double> rhs(m);
  // The rounding of the sum of squares, relative to it: one unit in its
  // last place. A trial compares two sums formed in the same order, whose
  // rounding errors are alike, so a decrease of that size still shows.
  const double sum_rounding = std::numeric_limits<double>::epsilon();
  for (int correction = 0; correction < kMaxCorrections; ++correction) {
    for (std::size_t k = 0; k < m; ++k) {
      const SourcePoint& s = points[static_cast<std::size_t>(rows[k])];
      const double dg = s.g - p.gopt;
      const double db = s.b - p.bopt;
      const double f = model_noise_factor(p, s.g, s.b);
      double w = kDbPerNeper / f;
      if (!weight.empty()) w *= weight[static_cast<std::size_t>(rows[k])];
      a[k][0] = w;
      a[k][1] = w * (dg * dg + db * db) / s.g;
      a[k][2] = w * (-2.0 * p.r * dg / s.g);
      a[k][3] = w * (-2.0 * p.r * db / s.g);
      rhs[k] = residual[k];  // s.nf_db - 10 log10(f)
    }
    double step[kUnknowns];
    if (!solve_least_squares(a, rhs, step)) {
      fit.outcome = FitOutcome::singular;
      return;
    }
    // The decrease of the sum of squares the linear model predicts for the
    // full correction is |Q^T e|^2 over the four columns (rhs now holds
    // Q^T e); a fraction t of it is predicted to lower the sum by
    // (2 t - t^2) times that. Where that is below the rounding of the sum no
    // trial can show a decrease that is not rounding.
    double predicted = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kUnknowns); ++k) {
      predicted += rhs[k] * rhs[k];
    }
    const double rounding = sum_rounding * sum;
    if (step_is_small(p, step) || !(predicted > rounding)) {
      fit.outcome = FitOutcome::converged;
      fit.parameters = p;
      return;
    }
    double fraction = 1.0;
    bool accepted = false;
    for (int halving = 0;
         halving <= kMaxHalvings && (2.0 - fraction) * fraction * predicted > rounding;
         ++halving, fraction *= 0.5) {
      const AdmittanceParameters trial = moved(p, step, fraction);
      const double trial_sum = sum_of_squares(trial, points, left_out, weight, trial_residual);
      if (trial_sum < sum) {
        p = trial;
        sum = trial_sum;
        residual.swap(trial_residual);
        accepted = true;
        break;
      }
    }
    if (!accepted) {
      fit.outcome = FitOutcome::converged;
      fit.parameters = p;
      return;
    }
    fit.iterations = correction + 1;
  }
  fit.outcome = FitOutcome::no_convergence;
  fit.parameters = p;
}

}  // namespace

std::vector<double> fit_weights(std::span<const SourcePoint> points) {
  if (points.empty()) return {};
  bool differ = false;
  for (const SourcePoint& s : points) {
    if (!(s.u_db > 0.0) || !std::isfinite(s.u_db)) return {};
    differ = differ || s.u_db != points.front().u_db;
  }
  if (!differ) return {};
  std::vector<double> weight(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) weight[i] = 1.0 / points[i].u_db;
  return weight;
}

bool solve_least_squares(std::span<Row> a, std::span<double> rhs, double x[kUnknowns]) {
  constexpr int n = kUnknowns;
  const std::size_t m = a.size();
  if (m < static_cast<std::size_t>(n)) return false;
  // The column lengths: plain sums of squares in one pass, the scaled sums
  // of column_norm for a column where they overflow or underflow.
  double squares[n] = {};
  for (std::size_t i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) squares[j] += a[i][j] * a[i][j];
  }
  double column_scale[n];
  double reciprocal[n];
  for (int j = 0; j < n; ++j) {
    double norm = std::sqrt(squares[j]);
    if (!(squares[j] >= kSafeSquares) || !(squares[j] <= 1.0 / kSafeSquares)) {
      norm = column_norm(a, 0, j);
    }
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    column_scale[j] = norm;
    reciprocal[j] = 1.0 / norm;
  }

  // Householder reflections: column k below the diagonal is zeroed by
  // H = I - 2 v v^T / (v^T v), v = column k (rows k..m-1) - alpha e_k,
  // applied to the remaining columns and rhs. Each pass over the rows
  // applies reflection k - 1 and sums what reflection k needs: the squares
  // of column k and its products with the later columns and rhs (those of v
  // follow from them, v differing from column k in row k only). The first
  // pass scales the columns to unit length.
  double diagonal[n];
  double sums[n + 1] = {};  // column k times column j (j >= k), then times rhs
  double factor[n + 1] = {};
  double v_first = 0.0;  // v's element in row k of the previous reflection
  for (int k = 0; k <= n; ++k) {
    const std::size_t previous = static_cast<std::size_t>(k > 0 ? k - 1 : 0);
    const std::size_t first = static_cast<std::size_t>(k < n ? k : n - 1);
    for (int j = 0; j <= n; ++j) sums[j] = 0.0;
    for (std::size_t i = k > 0 ? previous : 0; i < m; ++i) {
      Row& row = a[i];
      double& r = rhs[i];
      if (k == 0) {
        for (int j = 0; j < n; ++j) row[j] *= reciprocal[j];
      } else {
        const double v = i == previous ? v_first : row[k - 1];
        for (int j = k; j < n; ++j) row[j] -= factor[j] * v;
        r -= factor[n] * v;
        if (i == previous) continue;
      }
      if (k == n || i < first) continue;
      const double ck = row[k];
      for (int j = k; j < n; ++j) sums[j] += ck * row[j];
      sums[n] += ck * r;
    }
    if (k == n) break;
    const std::size_t kk = static_cast<std::size_t>(k);
    const double norm = std::sqrt(sums[k]);
    const double head = a[kk][k];
    const double alpha = head > 0.0 ? -norm : norm;
    diagonal[k] = alpha;
    v_first = head - alpha;
    // v^T v = |column k|^2 - head^2 + (head - alpha)^2 = 2 norm (norm + |head|).
    const double vv = 2.0 * norm * (norm + std::fabs(head));
    for (int j = 0; j <= n; ++j) factor[j] = 0.0;
    if (norm == 0.0 || vv == 0.0) continue;
    for (int j = k + 1; j < n; ++j) {
      factor[j] = 2.0 * (sums[j] - alpha * a[kk][j]) / vv;
    }
    factor[n] = 2.0 * (sums[n] - alpha * rhs[kk]) / vv;
    // The column itself becomes v below the diagonal, as before.
  }

  double largest = 0.0;
  for (int k = 0; k < n; ++k) largest = std::fmax(largest, std::fabs(diagonal[k]));
  for (int k = 0; k < n; ++k) {
    if (!(std::fabs(diagonal[k]) > kRankTolerance * largest)) return false;
  }
  // Back substitution with R: diagonal in diagonal[], above it in a.
  for (int k = n - 1; k >= 0; --k) {
    double sum = rhs[static_cast<std::size_t>(k)];
    for (int j = k + 1; j < n; ++j) sum -= a[static_cast<std::size_t>(k)][j] * x[j];
    x[k] = sum / diagonal[k];
  }
  for (int j = 0; j < n; ++j) {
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

LeastSquaresFit fit_least_squares(std::span<const SourcePoint> points, int left_out) {
  LeastSquaresFit fit;
  const std::vector<int> rows = used_rows(points, left_out);
  const std::size_t m = rows.size();
  if (m < static_cast<std::size_t>(kUnknowns)) {
    fit.outcome = FitOutcome::singular;
    return fit;
  }

  // Linear estimate: F = x1 + x2 (1/g) + x3 ((g^2 + b^2)/g) + x4 (-2b/g), each
  // row divided by its measured F so that the equations weigh relative (dB)
  // errors alike.
  std::vector<Row> a(m);
  std::vector<double> rhs(m);
  const std::vector<double> weight = fit_weights(points);
  for (std::size_t k = 0; k < m; ++k) {
    const SourcePoint& s = points[static_cast<std::size_t>(rows[k])];
    double f = std::pow(10.0, s.nf_db / 10.0);
    // A weighted fit divides each row by its uncertainty too.
    const double w = weight.empty() ? 1.0 : weight[static_cast<std::size_t>(rows[k])];
    if (!weight.empty()) f /= w;
    a[k][0] = 1.0 / f;
    a[k][1] = 1.0 / s.g / f;
    a[k][2] = (s.g * s.g + s.b * s.b) / s.g / f;
    a[k][3] = -2.0 * s.b / s.g / f;
    rhs[k] = w;
  }
  double x[kUnknowns];
  if (!solve_least_squares(a, rhs, x)) {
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
    for (std::size_t k = 1; k < m; ++k) {
      const int row = rows[k];
      if (points[static_cast<std::size_t>(row)].nf_db <
          points[static_cast<std::size_t>(quietest)].nf_db) {
        quietest = row;
      }
    }
    const SourcePoint& q = points[static_cast<std::size_t>(quietest)];
    p.gopt = q.g;
    p.bopt = q.b;
    p.fmin = std::pow(10.0, q.nf_db / 10.0);
    if (!(p.r > 0.0) || !std::isfinite(p.r)) p.r = 0.1;
    fit.started_at_quietest = true;
  }
  refine(points, left_out, rows, p, fit);
  return fit;
}

LeastSquaresFit refine_least_squares(std::span<const SourcePoint> points, int left_out,
                                     const AdmittanceParameters& start) {
  LeastSquaresFit fit;
  const std::vector<int> rows = used_rows(points, left_out);
  if (rows.size() < static_cast<std::size_t>(kUnknowns)) {
    fit.outcome = FitOutcome::singular;
    return fit;
  }
  refine(points, left_out, rows, start, fit);
  return fit;
}

std::vector<SourcePoint> selected_points(std::span<const SourcePoint> points,
                                         std::span<const bool> use) {
  std::vector<SourcePoint> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (use.empty() || (i < use.size() && use[i])) out.push_back(points[i]);
  }
  return out;
}

LeastSquaresFit fit_selected(std::span<const SourcePoint> points, std::span<const bool> use) {
  if (use.empty()) return fit_least_squares(points);
  const std::vector<SourcePoint> kept = selected_points(points, use);
  return fit_least_squares(kept);
}

}  // namespace nf::report
