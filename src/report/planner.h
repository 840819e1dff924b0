// A planner for tuner points: which K source reflection coefficients to
// measure a guessed device at so that the fit's parameters are best
// determined.
//
// Criterion: D-optimal, the determinant of the information matrix
//   M = sum over the chosen points of j_i j_i^T / v_i
// largest, j_i the derivatives of the modelled noise figure (dB) at the
// guessed device with respect to the four parameters (each scaled by its
// size over the candidates; the scaling changes the determinant by a
// constant factor only, so the choice is that of the unscaled parameters and
// of the shown ones alike) and v_i the point's effective noise-figure
// variance. Search: a greedy start (each next point the candidate of the
// largest predicted variance j^T M^-1 j, from a slightly regularised M),
// then Fedorov exchanges (swap the chosen and the free candidate that raise
// the determinant most) until no swap raises it by more than 1e-9. Every
// candidate is used at most once.
//
// The determinant weighs the four parameters together; a usual pattern (the
// centre and K - 1 points on one ring) can still predict a smaller
// uncertainty of one of them. The planner therefore compares its design with
// the usual patterns within the candidates' reach (rings at 1/2, 5/8, 3/4,
// 7/8 and all of the largest candidate magnitude, each in two rotations) and,
// when one of them is better in any parameter, goes on exchanging to make
// the largest ratio of its standard uncertainty to the best usual pattern's
// (over the four parameters) at most 1, by single exchanges (the best each
// time), from the D-optimal design and, when that does not get there, from
// each usual pattern moved to its nearest candidates; the lowest ratio
// reached wins. A ratio of at most 1 is a design no worse than any of those
// patterns in any parameter.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "report/noise_forms.h"
#include "report/pattern.h"
#include "report/uncertainty.h"

namespace nf::report {

// A typical low-noise transistor at a few GHz: NFmin 0.5 dB, Rn 10 ohm,
// Gopt 0.5 at 60 degrees.
inline constexpr ShownParameters kDefaultPlanningDevice{0.5, 10.0, 0.5, 60.0};
inline constexpr double kDefaultMaxGamma = 0.8;
// Grid steps from the centre to the tuner's reach: 12 gives a square grid of
// spacing max_gamma / 12 with about 450 points in the disc.
inline constexpr int kDefaultGridSteps = 12;

// The points of a square grid of spacing max_gamma / steps (the centre among
// them) within |Gamma| <= max_gamma, and points at the reach itself,
// |Gamma| = max_gamma, every 10 degrees (473 points for steps 12).
std::vector<std::complex<double>> candidate_grid(double max_gamma, int steps);

struct Plan {
  bool ok = false;          // false: fewer candidates than K, K < 4, or no regular design
  std::vector<int> chosen;  // indices into the candidates, in the order chosen
  std::vector<std::complex<double>> points;
  double log_det = 0.0;  // of the information matrix of the unscaled parameters
  int exchanges = 0;     // D-optimal exchanges
  int balancing_exchanges = 0;
  bool started_from_usual = false;  // the balancing that won began at a usual pattern
  // The largest ratio of a predicted standard uncertainty of the design to
  // that of the best usual centre-plus-ring pattern, over the four
  // parameters (see above).
  double ratio_to_usual = 0.0;
  PatternDiagnosis diagnosis;  // of the chosen pattern at the device
};

Plan plan_points(const ShownParameters& device, std::span<const std::complex<double>> candidates,
                 int k, const MeasurementUncertainty& sigma);

// The diagnosis and predicted uncertainties of a given pattern at a device.
PatternDiagnosis assess_pattern(const ShownParameters& device,
                                std::span<const std::complex<double>> pattern,
                                const MeasurementUncertainty& sigma);

// The usual pattern of k points: the centre and k - 1 points evenly on the
// ring |Gamma| = radius, the first at rotation_deg.
std::vector<std::complex<double>> centre_and_ring(int k, double radius, double rotation_deg);

// The log-determinant of the information matrix of a pattern at a device
// (minus infinity when singular): the planner's criterion.
double pattern_log_det(const ShownParameters& device, std::span<const std::complex<double>> pattern,
                       const MeasurementUncertainty& sigma);

}  // namespace nf::report
