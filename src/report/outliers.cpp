// The leave-one-out test of each measurement and the rejection rounds.
#include "report/outliers.h"

#include <cmath>
#include <memory>
#include <vector>

#include "report/left_out_covariance.h"
#include "report/noise_forms.h"

namespace nf::report {
namespace {

// The test of point s by the fit without it (its parameters without) whose
// prediction variance is given; false when not defined.
bool test_point(const SourcePoint& s, const AdmittanceParameters& without,
                double prediction_variance, const MeasurementUncertainty& sigma,
                const OutlierOptions& options, PointTest& t) {
  const double predicted = model_noise_figure_db(without, s.g, s.b);
  // A false return leaves t as the caller made it, so its evaluated flag is not set here.
  if (!std::isfinite(predicted) || !std::isfinite(prediction_variance)) return false;
  t.evaluated = true;
  t.error_db = s.nf_db - predicted;
  // The point's own variance and that of the prediction add before the root is taken: 0.0009 and
  // 0.0016 give a spread of 0.05, so an error of -0.15 has ratio 3.
  t.spread_db =
      std::sqrt(effective_variance(without, s.g, s.b, sigma.sigma_nf_db, sigma.sigma_gamma) +
                prediction_variance);
  t.ratio = std::fabs(t.error_db) / t.spread_db;
  // The comparison is strict, so a ratio equal to k is not flagged.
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
                            const AdmittanceParameters& without,
                            const MeasurementUncertainty& sigma) {
  const Uncertainties u = propagate_uncertainty(others, without, sigma);
  return modelled_variance_db(u, without, s.g, s.b);
}

// The tests of all the used points (used: those points, in order), the
// fits without each given or made here.
std::vector<PointTest> test_used(std::span<const SourcePoint> used,
                                 const MeasurementUncertainty& sigma, const OutlierOptions& options,
                                 const FitsWithoutEach* given) {
  std::vector<PointTest> tests(used.size());
  FitsWithoutEach made;
  const FitsWithoutEach* fits = given;
  // Given fits are matched to the points by position, so a different count means they belong to
  // another set and new ones are made.
  if (fits == nullptr || fits->fits.size() != used.size()) {
    if (static_cast<int>(used.size()) <= kRefitUpTo) {
      made = fits_without_each(used, AdmittanceParameters{});
    } else {
      const LeastSquaresFit full = fit_least_squares(used);
      // Without a converged full fit there are no parameters to start from, and the tests go back
      // in their default state.
      if (full.outcome != FitOutcome::converged) return tests;
      made = fits_without_each(used, full.parameters);
    }
    fits = &made;
  }
  LeftOutCovarianceSums sums;
  // The shared sums are formed once for the whole loop; when by_series is false they stay default
  // and the loop does not use them.
  if (fits->by_series) sums = left_out_covariance_sums(used, fits->full, sigma);
  std::vector<SourcePoint> others;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const LeastSquaresFit& fit = fits->fits[i];
    if (fit.outcome != FitOutcome::converged) continue;
    const SourcePoint& s = used[i];
    double variance = 0.0;
    // The sums serve the points not refitted. The others have their covariance formed afresh from
    // the remaining points, at a cost that grows with their number.
    if (fits->by_series && !fits->refitted[i] && sums.ok) {
      variance = left_out_prediction_variance(sums, s, fit.parameters);
    } else {
      all_but(used, i, others);
      variance = variance_from_others(others, s, fit.parameters, sigma);
    }
    test_point(s, fit.parameters, variance, sigma, options, tests[i]);
  }
  return tests;
}

}  // namespace

OutlierScan scan_outliers(std::span<const SourcePoint> points, std::span<const bool> use,
                          const MeasurementUncertainty& sigma, const OutlierOptions& options,
                          const FitsWithoutEach* without_each) {
  OutlierScan scan;
  scan.points.assign(points.size(), PointTest{});
  // An empty use selects all the points; a shorter one would be read past its end below.
  if (!use.empty() && use.size() < points.size()) return scan;
  std::vector<std::size_t> index;
  index.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (use.empty() || use[i]) index.push_back(i);
  }
  // One point more than the unknowns is needed, so that kUnknowns points remain when one is left
  // out.
  if (index.size() < static_cast<std::size_t>(kUnknowns + 1)) return scan;
  std::vector<PointTest> tests;
  // The caller's fits belong to the full set of points, so a subset passes nullptr and has its own
  // made.
  if (index.size() == points.size()) {
    tests = test_used(points, sigma, options, without_each);
  } else {
    std::vector<SourcePoint> used;
    used.reserve(index.size());
    for (std::size_t i : index) used.push_back(points[i]);
    tests = test_used(used, sigma, options, nullptr);
  }
  for (std::size_t k = 0; k < index.size(); ++k) {
    const PointTest& t = tests[k];
    // Results go back to input positions: with point 1 unused, the second test (k = 1) lands at
    // position 2.
    scan.points[index[k]] = t;
    if (!t.flagged) continue;
    ++scan.flagged;
    const int i = static_cast<int>(index[k]);
    // On equal ratios the earlier point stays the worst.
    if (scan.worst < 0 || t.ratio > scan.points[static_cast<std::size_t>(scan.worst)].ratio) {
      scan.worst = i;
    }
  }
  return scan;
}

OutlierRejection reject_outliers(std::span<const SourcePoint> points,
                                 const MeasurementUncertainty& sigma,
                                 const OutlierOptions& options) {
  OutlierRejection result;
  const std::size_t count = points.size();
  // A std::vector<bool> packs its flags into bits and cannot back a span of bool, hence the plain
  // array.
  const std::unique_ptr<bool[]> kept_flags = std::make_unique<bool[]>(count);
  for (std::size_t i = 0; i < count; ++i) kept_flags[i] = true;
  // A view of kept_flags, so a flag cleared in the loop is seen by the next scan.
  const std::span<const bool> use(kept_flags.get(), count);
  int kept = static_cast<int>(count);
  for (;;) {
    result.last_scan = scan_outliers(points, use, sigma, options);
    // The stop comes after a scan and before a drop, so last_scan describes the points finally
    // kept. With min_kept 6, seven points may lose one but six may not, even if one is still
    // flagged.
    if (result.last_scan.worst < 0 || kept - 1 < options.min_kept) break;
    const int worst = result.last_scan.worst;
    const PointTest& t = result.last_scan.points[static_cast<std::size_t>(worst)];
    // The values are copied because t refers into last_scan, which the next round replaces.
    result.dropped.push_back({worst, t.error_db, t.spread_db, t.ratio});
    kept_flags[static_cast<std::size_t>(worst)] = false;
    --kept;
  }
  result.use.assign(use.begin(), use.end());
  result.fit = fit_selected(points, use);
  return result;
}

}  // namespace nf::report
