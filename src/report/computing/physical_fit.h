// A fit kept inside the physical region of a linear noisy two-port:
//   Fmin >= 1, r > 0, |Gopt| < 1, Fmin - 1 <= 4N, N = r (1 - |Gopt|^2) / |1 + Gopt|^2.
//
// When the free least-squares fit converges inside, it is the answer.
// Otherwise (outside, or not converged) the least-squares solution is sought
// within the region, written in the reflection form
//   F = Fmin + K |Gs - Gopt|^2 / (1 - |Gs|^2),   K = 4 r / |1 + Gopt|^2,
//   Fmin = 1 + t K (1 - |Gopt|^2),   0 <= t <= 1,  K >= 0,  |Gopt| <= 1 - 1e-6,
// whose bounds are a box in (t, K) and a disc in Gopt: t = 1 is the face
// Fmin - 1 = 4N, t = 0 the face Fmin = 1, and Gopt stays a finite point of
// the chart however near the rim it runs (even towards Gopt = -1, where the
// admittance form's yopt grows without bound). A bounded Levenberg-Marquardt
// fit (an active set for the bounds, each trial point projected into the
// region) runs from the free fit put into the region, from the quietest
// measured source and from the centre of the chart; the smallest sum of
// squared dB residuals wins. A fit that ends with K at its floor has r = 0
// in effect, and one on the rim |Gopt| = 1 - 1e-6 says so.
#pragma once

#include <span>
#include <string>

#include "report/computing/least_squares.h"
#include "report/computing/physical_check.h"

namespace nf::report {

// The largest |Gopt| the physical fit takes: 1 - 1e-6, which single
// precision still shows below 1.
inline constexpr double kRimMagnitude = 1.0 - 1e-6;

enum class PhysicalBoundary {
  none,         // on neither face: the free fit is physical, or the fit lies inside
  noise_bound,  // Fmin - 1 = 4N
  fmin_one,     // Fmin = 1
};

struct PhysicalFit {
  FitOutcome outcome = FitOutcome::singular;
  NoiseParameters parameters;
  PhysicalBoundary boundary = PhysicalBoundary::none;
  bool constrained = false;         // the free fit lay outside: the result is on the boundary
  bool r_at_floor = false;          // also r held at its floor (r = 0 in effect)
  bool gamma_opt_at_floor = false;  // also |Gopt| held at kRimMagnitude (the rim in effect)
  LeastSquaresFit free_fit;
  PhysicalCheck free_check;   // of the free fit (when it converged)
  PhysicalCheck check;        // of the result
  double free_sum_db2 = 0.0;  // sums of squared dB residuals
  double sum_db2 = 0.0;
  int iterations = 0;  // steps of the winning bounded fit (of the free fit when physical)
  std::string note;    // what was done, for the output; empty when unconstrained
};

// Fits the points whose use flag is set (all when use is empty; a shorter use than points is
// refused).
PhysicalFit fit_physical(std::span<const SourcePoint> points, std::span<const bool> use);

}  // namespace nf::report
