// The leave-one-out test of each measurement and the rejection rounds.
#include "report/computing/outliers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "report/computing/left_out_covariance.h"
#include "report/computing/noise_forms.h"
#include "report/vocabulary/parallel_blocks.h"

namespace nf::report {
namespace {

// The test of point s by the fit without it (its parameters without) whose
// prediction variance is given; false when not defined.
bool test_point(const SourcePoint& s, const NoiseParameters& without, double prediction_variance,
                const MeasurementUncertainty& sigma, const OutlierOptions& options, PointTest& t) {
  const double predicted = model_noise_figure_db(without, s.g, s.b);
  if (!std::isfinite(predicted) || !std::isfinite(prediction_variance)) return false;
  t.evaluated = true;
  t.error_db = s.nf_db - predicted;
  t.spread_db =
      std::sqrt(effective_variance(without, s.g, s.b, point_sigma_db(s, sigma.sigma_nf_db),
                                   sigma.sigma_gamma) +
                prediction_variance);
  t.ratio = std::fabs(t.error_db) / t.spread_db;
  t.flagged = t.ratio > options.k;
  return true;
}

// The points but one, in their order.
void all_but(std::span<const SourcePoint> points, std::size_t left_out,
             std::vector<SourcePoint>& others) {
  others.clear();
  for (std::size_t j = 0; j < points.size(); ++j) {
    if (j != left_out) others.push_back(points[j]);
  }
}

// The covariance of the others at the fit without the point, as
// propagate_uncertainty forms it.
double variance_from_others(const std::vector<SourcePoint>& others, const SourcePoint& s,
                            const NoiseParameters& without, const MeasurementUncertainty& sigma) {
  Matrix4 covariance;
  if (!admittance_covariance(others, without, sigma, covariance)) return std::nan("");
  return modelled_variance_db(covariance, without, s.g, s.b);
}

// The tests of all the used points (used: those points, in order), the
// fits without each given or made here.
std::vector<PointTest> test_used(std::span<const SourcePoint> used,
                                 const MeasurementUncertainty& sigma, const OutlierOptions& options,
                                 const FitsWithoutEach* given,
                                 const LeftOutCovarianceSums* given_sums) {
  std::vector<PointTest> tests(used.size());
  FitsWithoutEach made;
  const FitsWithoutEach* fits = given;
  if (fits == nullptr || fits->fits.size() != used.size()) {
    if (static_cast<int>(used.size()) <= kRefitUpTo) {
      made = fits_without_each(used, NoiseParameters{});
    } else {
      const LeastSquaresFit full = fit_least_squares(used);
      if (full.outcome != FitOutcome::converged) return tests;
      made = fits_without_each(used, full.parameters);
    }
    fits = &made;
  }
  LeftOutCovarianceSums sums;
  if (fits->by_series) {
    sums = fits == given && given_sums != nullptr
               ? *given_sums
               : left_out_covariance_sums(used, fits->full, sigma);
  }
  // The points the sums serve, side by side (each on its own); the others
  // after them, in order, by the covariance of the others.
  const bool from_sums = fits->by_series && sums.ok;
  const auto by_sums = [&](std::size_t i) { return from_sums && !fits->refitted[i]; };
  if (from_sums) {
    for_each_block(used.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) {
        const LeastSquaresFit& fit = fits->fits[i];
        if (fit.outcome != FitOutcome::converged || !by_sums(i)) continue;
        const SourcePoint& s = used[i];
        test_point(s, fit.parameters, left_out_prediction_variance(sums, s, fit.parameters), sigma,
                   options, tests[i]);
      }
    });
  }
  std::vector<SourcePoint> others;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const LeastSquaresFit& fit = fits->fits[i];
    if (fit.outcome != FitOutcome::converged || by_sums(i)) continue;
    const SourcePoint& s = used[i];
    all_but(used, i, others);
    test_point(s, fit.parameters, variance_from_others(others, s, fit.parameters, sigma), sigma,
               options, tests[i]);
  }
  return tests;
}

// The deletion formulas of linear least squares at the fit p of the used
// points: with A = sum j j^T, B = sum v j j^T (j the derivatives of a
// point's modelled noise figure, v its effective variance, at p) and the
// leverage h = j^T A^-1 j of point i, the fit without it predicts an error
// e / (1 - h) (e its residual at p) with the variance
//   ((A^-1 j)^T B (A^-1 j) - v h^2) / (1 - h)^2,
// exact for a linear model and correct to first order in the change of the
// parameters here. ratio[i]: the estimate of the point's |e_i| / s_i
// (infinity where h >= 1); without[i]: of the fit without it,
// p - A^-1 j e / (1 - h). False when the sums are singular.
bool estimate_ratios(std::span<const SourcePoint> used, const NoiseParameters& p,
                     const MeasurementUncertainty& sigma, std::vector<double>& ratio,
                     std::vector<NoiseParameters>& without) {
  constexpr int n = kUnknowns;
  const std::size_t m = used.size();
  std::vector<double> terms(m * (n + 2));  // per point: j, e, v
  double a[n][n] = {};
  double b[n][n] = {};
  for (std::size_t k = 0; k < m; ++k) {
    const SourcePoint& s = used[k];
    double* j = &terms[k * (n + 2)];
    if (!noise_figure_gradient(p, s.g, s.b, j)) return false;
    const double e = s.nf_db - model_noise_figure_db(p, s.g, s.b);
    const double v =
        effective_variance(p, s.g, s.b, point_sigma_db(s, sigma.sigma_nf_db), sigma.sigma_gamma);
    if (!std::isfinite(e) || !std::isfinite(v)) return false;
    j[n] = e;
    j[n + 1] = v;
    for (int r = 0; r < n; ++r) {
      for (int c = r; c < n; ++c) {
        a[r][c] += j[r] * j[c];
        b[r][c] += v * j[r] * j[c];
      }
    }
  }
  // A = L L^T.
  double l[n][n] = {};
  for (int c = 0; c < n; ++c) {
    double d = a[c][c];
    for (int k = 0; k < c; ++k) d -= l[c][k] * l[c][k];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    l[c][c] = std::sqrt(d);
    for (int r = c + 1; r < n; ++r) {
      double v = a[c][r];
      for (int k = 0; k < c; ++k) v -= l[r][k] * l[c][k];
      l[r][c] = v / l[c][c];
    }
  }
  const auto forward = [&l](const double* x, double y[n]) {
    for (int r = 0; r < n; ++r) {
      double v = x[r];
      for (int k = 0; k < r; ++k) v -= l[r][k] * y[k];
      y[r] = v / l[r][r];
    }
  };
  // B' = L^-1 B L^-T, column by column.
  double full_b[n][n];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) full_b[r][c] = r <= c ? b[r][c] : b[c][r];
  }
  double half[n][n];  // L^-1 B, transposed: half[c] = L^-1 (column c of B)
  for (int c = 0; c < n; ++c) {
    double column[n];
    for (int r = 0; r < n; ++r) column[r] = full_b[r][c];
    forward(column, half[c]);
  }
  double scaled_b[n][n];  // (L^-1 B) L^-T: row r of it is L^-1 applied to row r of L^-1 B
  for (int r = 0; r < n; ++r) {
    double row[n];
    for (int c = 0; c < n; ++c) row[c] = half[c][r];
    forward(row, scaled_b[r]);
  }
  ratio.assign(m, 0.0);
  without.assign(m, p);
  for (std::size_t k = 0; k < m; ++k) {
    const double* j = &terms[k * (n + 2)];
    double y[n];
    forward(j, y);
    double h = 0.0;
    double yby = 0.0;
    for (int r = 0; r < n; ++r) {
      h += y[r] * y[r];
      for (int c = 0; c < n; ++c) yby += y[r] * scaled_b[r][c] * y[c];
    }
    if (!(h < 1.0)) {
      ratio[k] = std::numeric_limits<double>::infinity();
      continue;
    }
    const double v = j[n + 1];
    const double left = 1.0 - h;
    // The fit without the point: p - A^-1 j e / (1 - h), A^-1 j = L^-T y.
    double x[n];
    for (int r = n - 1; r >= 0; --r) {
      double value = y[r];
      for (int c = r + 1; c < n; ++c) value -= l[c][r] * x[c];
      x[r] = value / l[r][r];
    }
    const double move = -j[n] / left;
    without[k] = NoiseParameters{p.fmin + move * x[0], p.rn + move * x[1], p.g_opt + move * x[2],
                                 p.b_opt + move * x[3]};
    const double variance = v + (yby - v * h * h) / (left * left);
    ratio[k] = std::fabs(j[n] / left) / std::sqrt(variance);
    if (!std::isfinite(ratio[k])) ratio[k] = std::numeric_limits<double>::infinity();
  }
  return true;
}

// The test of used point i by its own refit (Gauss-Newton from start) and
// the covariance of the others at it; the refit's parameters go to without.
bool refit_test(std::span<const SourcePoint> used, std::size_t i, const NoiseParameters& start,
                const MeasurementUncertainty& sigma, const OutlierOptions& options,
                std::vector<SourcePoint>& others, PointTest& t, NoiseParameters& without) {
  const LeastSquaresFit fit = refine_least_squares(used, static_cast<int>(i), start);
  if (fit.outcome != FitOutcome::converged) return false;
  all_but(used, i, others);
  without = fit.parameters;
  return test_point(used[i], fit.parameters,
                    variance_from_others(others, used[i], fit.parameters, sigma), sigma, options,
                    t);
}

// One round of the rejection over more than kRefitUpTo used points: the
// flagged point of the largest ratio among those whose estimate
// (estimate_ratios) could be the largest, each of them tested by its own
// refit. The estimates are taken to be within kEstimateMargin of the
// refits' ratios; where a candidate's refit shows otherwise, the margin
// grows and the round is made again. Returns false when the estimates cannot
// be made (the caller scans every point).
constexpr double kEstimateMargin = 1e-3;

struct RoundResult {
  int worst = -1;  // among the used points; -1: none flagged
  PointTest test;
  NoiseParameters without;  // the fit without it
};

bool rejection_round(std::span<const SourcePoint> used, const NoiseParameters& p,
                     const MeasurementUncertainty& sigma, const OutlierOptions& options,
                     RoundResult& result) {
  std::vector<double> estimate;
  std::vector<NoiseParameters> start;
  if (!estimate_ratios(used, p, sigma, estimate, start)) return false;
  double largest = 0.0;
  for (double r : estimate) largest = std::fmax(largest, r);
  std::vector<SourcePoint> others;
  for (double margin = kEstimateMargin; margin < 1.0; margin *= 8.0) {
    result = RoundResult{};
    // A point whose ratio is above k and the largest has an estimate of at
    // least this.
    const double floor = std::fmax(options.k, largest * (1.0 - margin)) / (1.0 + margin);
    bool estimates_hold = true;
    for (std::size_t i = 0; i < used.size() && estimates_hold; ++i) {
      if (!(estimate[i] >= floor)) continue;
      PointTest t;
      NoiseParameters without;
      if (!refit_test(used, i, std::isfinite(estimate[i]) ? start[i] : p, sigma, options, others, t,
                      without)) {
        continue;
      }
      if (std::isfinite(estimate[i]) && !(std::fabs(t.ratio - estimate[i]) <= margin * t.ratio)) {
        estimates_hold = false;
      }
      if (t.flagged && (result.worst < 0 || t.ratio > result.test.ratio)) {
        result.worst = static_cast<int>(i);
        result.test = t;
        result.without = without;
      }
    }
    if (estimates_hold) return true;
  }
  return false;
}

}  // namespace

OutlierScan scan_outliers(std::span<const SourcePoint> points, std::span<const bool> use,
                          const MeasurementUncertainty& sigma, const OutlierOptions& options,
                          const FitsWithoutEach* without_each, const LeftOutCovarianceSums* sums) {
  OutlierScan scan;
  if (!use.empty() && use.size() < points.size()) {
    scan.points.assign(points.size(), PointTest{});
    return scan;
  }
  std::size_t used_count = points.size();
  if (!use.empty())
    used_count = static_cast<std::size_t>(
        std::count(use.begin(), use.begin() + static_cast<std::ptrdiff_t>(points.size()), true));
  if (used_count < static_cast<std::size_t>(kUnknowns + 1)) {
    scan.points.assign(points.size(), PointTest{});
    return scan;
  }
  // Every point used: its tests are the scan's; otherwise each used point's
  // test goes to its place among all, the others untested.
  if (used_count == points.size()) {
    scan.points = test_used(points, sigma, options, without_each, sums);
  } else {
    std::vector<std::size_t> index;
    index.reserve(used_count);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (use[i]) index.push_back(i);
    }
    std::vector<SourcePoint> used;
    used.reserve(index.size());
    for (std::size_t i : index) used.push_back(points[i]);
    const std::vector<PointTest> tests = test_used(used, sigma, options, nullptr, nullptr);
    scan.points.assign(points.size(), PointTest{});
    for (std::size_t k = 0; k < index.size(); ++k) scan.points[index[k]] = tests[k];
  }
  for (std::size_t i = 0; i < scan.points.size(); ++i) {
    const PointTest& t = scan.points[i];
    if (!t.flagged) continue;
    ++scan.flagged;
    if (scan.worst < 0 || t.ratio > scan.points[static_cast<std::size_t>(scan.worst)].ratio) {
      scan.worst = static_cast<int>(i);
    }
  }
  return scan;
}

OutlierRejection reject_outliers(std::span<const SourcePoint> points,
                                 const MeasurementUncertainty& sigma,
                                 const OutlierOptions& options) {
  OutlierRejection result;
  const std::size_t count = points.size();
  const std::unique_ptr<bool[]> kept_flags = std::make_unique<bool[]>(count);
  for (std::size_t i = 0; i < count; ++i) kept_flags[i] = true;
  const std::span<const bool> use(kept_flags.get(), count);
  int kept = static_cast<int>(count);
  // The rounds over more than kRefitUpTo points: each tests only the points
  // that could be the worst, by their own refits; the fit of the kept points
  // is the refit without the point dropped last.
  std::vector<SourcePoint> used(points.begin(), points.end());
  std::vector<std::size_t> index(count);
  for (std::size_t i = 0; i < count; ++i) index[i] = i;
  LeastSquaresFit fit;
  if (kept > kRefitUpTo) fit = fit_least_squares(used);
  while (kept > kRefitUpTo && fit.outcome == FitOutcome::converged &&
         kept - 1 >= options.min_kept) {
    RoundResult round;
    if (!rejection_round(used, fit.parameters, sigma, options, round) || round.worst < 0) break;
    const std::size_t worst = static_cast<std::size_t>(round.worst);
    result.dropped.push_back({static_cast<int>(index[worst]), round.test.error_db,
                              round.test.spread_db, round.test.ratio});
    kept_flags[index[worst]] = false;
    --kept;
    used.erase(used.begin() + static_cast<std::ptrdiff_t>(worst));
    index.erase(index.begin() + static_cast<std::ptrdiff_t>(worst));
    fit.parameters = round.without;
  }
  // Every point tested again (the rounds of up to kRefitUpTo points, and
  // the last of the rounds above); a point found flagged is dropped as in
  // any round.
  for (;;) {
    result.last_scan = scan_outliers(points, use, sigma, options);
    if (result.last_scan.worst < 0 || kept - 1 < options.min_kept) break;
    const int worst = result.last_scan.worst;
    const PointTest& t = result.last_scan.points[static_cast<std::size_t>(worst)];
    result.dropped.push_back({worst, t.error_db, t.spread_db, t.ratio});
    kept_flags[static_cast<std::size_t>(worst)] = false;
    --kept;
  }
  result.use.assign(use.begin(), use.end());
  result.fit = fit_selected(points, use);
  return result;
}

}  // namespace nf::report
