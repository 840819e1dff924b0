// A fit kept inside the physical region of a linear noisy two-port:
//   Fmin >= 1, r > 0, |Gopt| < 1 (gopt > 0), Fmin - 1 <= 4N, N = r gopt
// (N = r (1 - |Gopt|^2) / |1 + Gopt|^2 of check_physical is r times the real
// part of yopt).
//
// When the free least-squares fit lies inside, it is the answer. Otherwise
// the least-squares solution is sought on the boundary: on each of the two
// faces the region has, Fmin - 1 = 4N (fmin = 1 + 4 r gopt) and Fmin = 1,
// by Gauss-Newton in (r, gopt, bopt), from the free fit's parameters (r and
// gopt made positive) and from the quietest measured source, with r and gopt
// held at or above 1e-9 (a fit that ends there has r = 0 or |Gopt| = 1 as
// further active bounds, and says so). The face and start of the smallest
// sum of squared dB residuals win.
#pragma once

#include <span>
#include <string>

#include "report/least_squares.h"
#include "report/report.h"

namespace nf::report {

enum class PhysicalBoundary {
  none,         // the free fit is physical
  noise_bound,  // Fmin - 1 = 4N
  fmin_one,     // Fmin = 1
};

struct PhysicalFit {
  FitOutcome outcome = FitOutcome::singular;
  AdmittanceParameters parameters;
  PhysicalBoundary boundary = PhysicalBoundary::none;
  bool constrained = false;    // the free fit lay outside: the result is on the boundary
  bool r_at_floor = false;     // also r held at its floor (r = 0 in effect)
  bool gopt_at_floor = false;  // also gopt held at its floor (|Gopt| = 1 in effect)
  LeastSquaresFit free_fit;
  PhysicalCheck free_check;   // of the free fit (when it converged)
  PhysicalCheck check;        // of the result
  double free_sum_db2 = 0.0;  // sums of squared dB residuals
  double sum_db2 = 0.0;
  int iterations = 0;  // Gauss-Newton corrections on the winning face
  std::string note;    // what was done, for the output; empty when unconstrained
};

// Fits the points whose use flag is set (all when use is empty; a shorter use than points is
// refused).
PhysicalFit fit_physical(std::span<const SourcePoint> points, std::span<const bool> use);

}  // namespace nf::report
