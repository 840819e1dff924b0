// The leave-one-out test of each measurement and the rejection rounds.
#include "report/outliers.h"

#include <cmath>
#include <memory>
#include <vector>

#include "report/noise_forms.h"

namespace nf::report {

OutlierScan scan_outliers(std::span<const SourcePoint> points, std::span<const bool> use,
                          const MeasurementUncertainty& sigma, const OutlierOptions& options,
                          std::span<const LeastSquaresFit> without_each) {
  OutlierScan scan;
  const int count = static_cast<int>(points.size());
  scan.points.assign(points.size(), PointTest{});
  if (!use.empty() && use.size() < points.size()) return scan;
  std::vector<bool> used(points.size());
  int used_count = 0;
  for (int i = 0; i < count; ++i) {
    used[static_cast<std::size_t>(i)] = use.empty() || use[static_cast<std::size_t>(i)];
    used_count += used[static_cast<std::size_t>(i)] ? 1 : 0;
  }
  if (used_count < kUnknowns + 1) return scan;

  // The fit of the others is the fit of all points without i when every
  // point is used: the same rows in the same order.
  const bool given = use.empty() && without_each.size() == points.size();
  std::vector<SourcePoint> others;
  others.reserve(points.size());
  for (int i = 0; i < count; ++i) {
    if (!used[static_cast<std::size_t>(i)]) continue;
    others.clear();
    for (int j = 0; j < count; ++j) {
      if (used[static_cast<std::size_t>(j)] && j != i) {
        others.push_back(points[static_cast<std::size_t>(j)]);
      }
    }
    const LeastSquaresFit fit =
        given ? without_each[static_cast<std::size_t>(i)] : fit_least_squares(others);
    if (fit.outcome != FitOutcome::converged) continue;
    const SourcePoint& s = points[static_cast<std::size_t>(i)];
    const double predicted = model_noise_figure_db(fit.parameters, s.g, s.b);
    if (!std::isfinite(predicted)) continue;
    const Uncertainties without = propagate_uncertainty(others, fit.parameters, sigma);
    const double prediction_variance = modelled_variance_db(without, fit.parameters, s.g, s.b);
    if (!std::isfinite(prediction_variance)) continue;
    PointTest& t = scan.points[static_cast<std::size_t>(i)];
    t.evaluated = true;
    t.error_db = s.nf_db - predicted;
    t.spread_db = std::sqrt(
        effective_variance(fit.parameters, s.g, s.b, sigma.sigma_nf_db, sigma.sigma_gamma) +
        prediction_variance);
    t.ratio = std::fabs(t.error_db) / t.spread_db;
    t.flagged = t.ratio > options.k;
    if (t.flagged) {
      ++scan.flagged;
      if (scan.worst < 0 || t.ratio > scan.points[static_cast<std::size_t>(scan.worst)].ratio) {
        scan.worst = i;
      }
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
