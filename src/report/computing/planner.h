// A planner for tuner points: which K source reflection coefficients to
// measure a guessed device at so that the fit's parameters are best
// determined.
//
// The usual patterns (usual_patterns.h: the centre and one or two rings of
// evenly spaced points, 13 radii to the candidates' reach, several
// rotations) are the yardstick. Each predicts a standard uncertainty of
// each shown parameter (NFmin, Rn, |Gopt|, angle of Gopt; linear
// propagation as the fit's, uncertainty.h); the smallest any of them
// predicts for a parameter is that parameter's reference. The criterion of
// a pattern is its largest ratio, over the four parameters, of its
// predicted uncertainty to the reference: 1 would be a pattern as good in
// every parameter as the best usual pattern for that parameter. The best
// usual pattern is the one of the lowest criterion.
//
// Search. A D-optimal start: the determinant of the information matrix
//   M = sum over the chosen points of j_i j_i^T / v_i
// largest, j_i the derivatives of the modelled noise figure (dB) at the
// guessed device with respect to the four parameters and v_i the point's
// effective noise-figure variance, by a greedy start (each next point the
// candidate of the largest predicted variance j^T M^-1 j) and Fedorov
// exchanges (the swap that raises the determinant most, until none raises
// it by more than 1e-9). Then single exchanges that lower the criterion
// (the best each time, until none lowers it by more than 1e-9), from the
// D-optimal design and from the best usual pattern; the lower criterion
// wins, and the best usual pattern itself when nothing beats it. So the
// plan's criterion is never above the best usual pattern's, as the points
// are written and judged. Every candidate is used at most once.
//
// The planner's own grid (candidate_grid) stands for a tuner that reaches
// any point within its reach: the usual patterns are placed exactly (as the
// template writes them) and the best one's points join the candidates.
// Listed candidates are all the tuner can set: each usual pattern is moved
// to its nearest distinct candidates.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "report/computing/noise_forms.h"
#include "report/computing/pattern.h"
#include "report/computing/uncertainty.h"
#include "report/computing/usual_patterns.h"
#include "report/vocabulary/stop_check.h"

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
// |Gamma| = max_gamma, every 10 degrees (473 points for steps 12); each as
// the template writes it (template_point.h, limit max_gamma).
std::vector<std::complex<double>> candidate_grid(double max_gamma, int steps);

enum class CandidateKind {
  grid,    // candidate_grid's: the tuner reaches any point within `reach`
  listed,  // the only points the tuner can set
};

struct PlanRequest {
  int points = 7;
  MeasurementUncertainty sigma;
  CandidateKind kind = CandidateKind::listed;
  double reach = kDefaultMaxGamma;  // grid: the tuner's reach (max_gamma)
  const StopCheck* stop = nullptr;
};

struct UsualPattern {
  UsualShape shape;
  std::vector<std::complex<double>> points;  // as placed (written, or the candidates)
  double ratio = 0.0;                        // its criterion
  PatternDiagnosis diagnosis;                // at the device
};

struct Plan {
  bool ok = false;       // false: fewer candidates than K, K < 4, no regular design, or stopped
  bool stopped = false;  // the stop check asked to stop
  // Indices into the candidates followed by `added`, in the order chosen.
  std::vector<int> chosen;
  std::vector<std::complex<double>> points;
  // Grid: the best usual pattern's points, candidates after the given ones.
  std::vector<std::complex<double>> added;
  double log_det = 0.0;  // of the information matrix of the unscaled parameters
  int exchanges = 0;     // D-optimal exchanges
  int balancing_exchanges = 0;
  bool started_from_usual = false;  // the balancing that won began at the best usual pattern
  bool is_usual = false;            // nothing beat the best usual pattern: the plan is it
  double ratio_to_usual = 0.0;      // the plan's criterion
  int usual_count = 0;              // usual patterns compared
  UsualPattern usual;               // the best of them
  ParameterUncertainty reference;   // the smallest uncertainty of each parameter among them
  PatternDiagnosis diagnosis;       // of the chosen pattern at the device
};

Plan plan_points(const ShownParameters& device, std::span<const std::complex<double>> candidates,
                 const PlanRequest& request);

// The diagnosis and predicted uncertainties of a given pattern at a device.
PatternDiagnosis assess_pattern(const ShownParameters& device,
                                std::span<const std::complex<double>> pattern,
                                const MeasurementUncertainty& sigma);

// The criterion of predicted uncertainties against a reference (the largest
// ratio over the parameters whose reference is positive; infinity when u is
// not ok).
double criterion_ratio(const Uncertainties& u, const ParameterUncertainty& reference);

// The log-determinant of the information matrix of a pattern at a device
// (minus infinity when singular): the D-optimal start's criterion.
double pattern_log_det(const ShownParameters& device, std::span<const std::complex<double>> pattern,
                       const MeasurementUncertainty& sigma);

}  // namespace nf::report
