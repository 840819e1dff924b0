// Leave-one-out predictions of the least-squares fit: every measurement
// predicted by the fit of all the others, in time linear in their number.
//
// Up to kRefitUpTo points, every fit without one point is made from scratch
// (fit_least_squares without that point). Beyond, the fits are not made
// again: the parameters without point i are the stationary point of
//   S_i(c) = S(c) - e_i(c)^2,
// S the sum of squared dB residuals of all points, found by Newton's method
// from the fit of all points. The parameters are taken in the linear form of
// the noise equation, F = c . phi (phi = (1, 1/g, (g^2+b^2)/g, -2b/g)), in
// which every point's noise factor is a linear function of c, so that S's
// gradient and Hessian around the full fit are sums of a few moment tensors
// of the points (the Taylor series of 1/F and log F to the fourth derivative
// of S), computed once. The left-out point's own term is evaluated exactly.
// Each point then costs a few 4 x 4 solves instead of a refit over all points.
//
// The series is used only while the sum of the fourth powers of the other
// points' relative changes of noise factor stays below kTaylorReach^4 (its
// remainder is of that order; the sum is bounded through u^T W u, u the change
// of the scaled parameters, W the points' Gram matrix, and through |u| and the
// longest z); otherwise, and where Newton's method does not converge to a
// minimum, the fit without the point is refined by Gauss-Newton from the fit
// of all points.
#pragma once

#include <span>
#include <vector>

#include "report/computing/least_squares.h"

namespace nf::report {

inline constexpr int kRefitUpTo = 100;
inline constexpr double kTaylorReach = 1e-3;

struct LeftOutPrediction {
  bool ok = false;        // the fit without the point converged, its prediction is finite
  double error_db = 0.0;  // measured minus predicted
  bool refitted = false;  // made by a refit rather than the series
};

enum class LeaveOneOutMethod {
  automatic,          // as described above
  refit_every_point,  // fit_least_squares without each point, from scratch
};

// The fits without each point, made once for the leave-one-out predictions
// and the outlier test.
struct FitsWithoutEach {
  std::vector<LeastSquaresFit> fits;  // fits[i]: the fit without point i
  std::vector<bool> refitted;         // refitted[i]: made by a refit, not the series
  int refits = 0;                     // how many were made by a refit
  bool by_series = false;             // beyond kRefitUpTo: about the fit of all points
  NoiseParameters full;               // that fit, when by_series
};

// Up to kRefitUpTo points (or with refit_every_point) fit_least_squares
// without each point, from scratch; beyond, the series about full (the fit
// of all points, converged), a point where it does not reach refined alone
// by Gauss-Newton from full.
FitsWithoutEach fits_without_each(std::span<const SourcePoint> points, const NoiseParameters& full,
                                  LeaveOneOutMethod method = LeaveOneOutMethod::automatic);

// The prediction of each point by the fit without it.
std::vector<LeftOutPrediction> leave_one_out(std::span<const SourcePoint> points,
                                             const FitsWithoutEach& without_each);

// full: the fit of all points (converged).
std::vector<LeftOutPrediction> leave_one_out(
    std::span<const SourcePoint> points, const NoiseParameters& full,
    LeaveOneOutMethod method = LeaveOneOutMethod::automatic);

}  // namespace nf::report
