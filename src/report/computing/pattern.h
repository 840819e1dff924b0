// The diagnosis of a pattern of source points, before any fit.
//
// The linear form of the noise equation (the four-column system of the fit,
// rows 1, 1/g, |y|^2/g, -2b/g) is singular exactly when every source
// admittance lies on one circle or straight line of the admittance plane:
// g times a row is c1 g + c2 + c3 |y|^2 - 2 c4 b, which vanishes on the
// generalised circle with those coefficients. The map from Gamma_s to y
// keeps circles, so the case shows in the reflection plane too, where it is
// named: one circle about the centre (one |Gamma_s|), the real axis, another
// straight line, another circle.
//
// A pattern lies on such a curve when its largest distance from the best
// fitting line or circle of the reflection plane is at most
// kOnCurveTolerance (a filed magnitude of three decimals and angle of one
// decimal move a point by less than 0.001), or when the scaled condition
// number of the linear system is at least kSingularCondition.
#pragma once

#include <complex>
#include <span>
#include <string>
#include <vector>

#include "report/computing/least_squares.h"
#include "report/computing/uncertainty.h"

namespace nf::report {

inline constexpr double kOnCurveTolerance = 0.002;
inline constexpr double kSingularCondition = 1e8;
// Warnings on the predicted uncertainties.
inline constexpr double kRnWarnRelative = 0.20;  // of Rn
inline constexpr double kGoptMagWarn = 0.05;
// Below this distance between its farthest two points a warned pattern is
// called clustered.
inline constexpr double kClusteredSpan = 0.4;

enum class PatternKind {
  spread,              // determines the parameters
  too_few_points,      // fewer than four
  one_centred_circle,  // all on |Gamma_s| = const
  real_axis,
  straight_line,
  general_circle,
};

enum class PatternWarningKind { rn_uncertainty, gamma_opt_mag_uncertainty };

struct PatternWarning {
  PatternWarningKind kind = PatternWarningKind::rn_uncertainty;
  std::string text;
};

struct PatternDiagnosis {
  PatternKind kind = PatternKind::spread;
  // For the named cases: what the points lie on and what to add; empty for
  // a spread pattern.
  std::string message;
  // The condition number (Frobenius norm, small_qr.h) of the linear system
  // with its columns scaled to unit length (infinity when a
  // column is zero or fewer than four points are given).
  double condition = 0.0;
  // The curve of a named case in the reflection plane: the circle's centre
  // and radius, or the line's point nearest the centre and its direction.
  std::complex<double> centre;
  double radius = 0.0;
  std::complex<double> direction;
  double span = 0.0;            // largest distance between two points (pattern_span)
  double curve_distance = 0.0;  // largest distance from the best line or circle
  // Filled by the overload with a device: the uncertainties the pattern
  // predicts there, and the warnings on them.
  bool has_prediction = false;
  Uncertainties predicted;
  std::vector<PatternWarning> warnings;

  bool determines_parameters() const { return kind == PatternKind::spread; }
};

// The geometry only (the points' nf_db unused).
PatternDiagnosis diagnose_pattern(std::span<const SourcePoint> points);

// The geometry and the uncertainties predicted for a device at the points
// (the noise figures the device would show; the points' nf_db unused).
PatternDiagnosis diagnose_pattern(std::span<const SourcePoint> points,
                                  const NoiseParameters& device,
                                  const MeasurementUncertainty& sigma);

// The same, the geometry given: diagnose_pattern(points) made before; and
// at_device, when given, propagate_uncertainty(points, device, sigma) made
// before, whose factorisation the prediction shares (the same to the bit).
PatternDiagnosis diagnose_pattern(const PatternDiagnosis& geometry,
                                  std::span<const SourcePoint> points,
                                  const NoiseParameters& device,
                                  const MeasurementUncertainty& sigma,
                                  const Uncertainties* at_device = nullptr);

// The largest distance between two of the points' source reflection
// coefficients (the diagnosis's span), from their convex hull: N log N.
double pattern_span(std::span<const SourcePoint> points);

}  // namespace nf::report
