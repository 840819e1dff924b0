// Outlying measurements: the leave-one-out test and the rejection rule.
//
// A used measurement i is refitted out: the fit of the other used points
// predicts its noise figure, and the prediction error e_i = measured minus
// predicted has the expected spread
//   s_i = sqrt(v_i + j_i C_(-i) j_i^T),
// v_i the point's declared (effective) noise-figure variance, j_i the
// derivatives of the modelled noise figure at the fit without it and
// C_(-i) that fit's covariance from the declared uncertainties. The point
// is flagged when |e_i| > k s_i (k = 3 unless told). The declared
// uncertainties are used, not the residuals: an outlier inflates the
// residuals of the fit it belongs to.
//
// Up to kRefitUpTo used points each fit without a point is made from
// scratch and its covariance from the others (propagate_uncertainty). Beyond,
// the fits without each point are those of the leave-one-out series
// (leave_one_out.h) and the covariances are the first-order update of the
// sums of all points (left_out_covariance.h), in time linear in the number
// of points; a point whose series does not reach is refitted alone and its
// covariance formed from the others.
//
// Rejection rule: one point per round, the flagged point of the largest
// |e_i| / s_i first; then every remaining point is evaluated again. Stops
// when none is flagged, or when dropping one more would leave fewer than
// five measurements.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "report/computing/least_squares.h"
#include "report/computing/leave_one_out.h"
#include "report/computing/left_out_covariance.h"
#include "report/computing/uncertainty.h"

namespace nf::report {

inline constexpr double kOutlierFactor = 3.0;
inline constexpr int kMinKeptMeasurements = 5;

struct OutlierOptions {
  double k = kOutlierFactor;
  int min_kept = kMinKeptMeasurements;
};

struct PointTest {
  bool evaluated = false;  // false: not used, or the fit without it failed
  double error_db = 0.0;   // measured minus predicted without it
  double spread_db = 0.0;  // expected spread s_i
  double ratio = 0.0;      // |error| / spread
  bool flagged = false;
};

struct OutlierScan {
  std::vector<PointTest> points;  // one per given point
  int flagged = 0;
  int worst = -1;  // the flagged point of the largest ratio, -1 when none
};

// Tests every point whose use flag is set (all when use is empty; a use
// shorter than points is refused); needs at least five used points (the fit
// without one needs four). without_each: null, or with use empty the fits
// without each point (fits_without_each), taken in place of making them;
// sums: null, or with those fits made by the series
// left_out_covariance_sums(points, without_each->full, sigma), taken in
// place of making them.
OutlierScan scan_outliers(std::span<const SourcePoint> points, std::span<const bool> use,
                          const MeasurementUncertainty& sigma, const OutlierOptions& options,
                          const FitsWithoutEach* without_each = nullptr,
                          const LeftOutCovarianceSums* sums = nullptr);

struct DroppedPoint {
  int index = 0;
  double error_db = 0.0;
  double spread_db = 0.0;
  double ratio = 0.0;
};

struct OutlierRejection {
  std::vector<DroppedPoint> dropped;  // in the order dropped
  std::vector<bool> use;              // the points kept
  LeastSquaresFit fit;                // of the kept points
  OutlierScan last_scan;              // of the kept points, after the last round
};

OutlierRejection reject_outliers(std::span<const SourcePoint> points,
                                 const MeasurementUncertainty& sigma,
                                 const OutlierOptions& options);

}  // namespace nf::report
