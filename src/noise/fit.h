// The four-point noise-parameter fit.
#pragma once

#include <cstdint>

#include "noise/solver.h"
#include "services/complex.h"
#include "services/real.h"

namespace nf {

// How the fit ended; the number is the status the dialogue shows (ix).
enum class FitOutcome : std::int32_t {
  converged = 0,
  zero_diagonal = 1,     // a solve found a zero main-diagonal element
  no_convergence = 3,    // no convergence within the iteration limit
  no_real_optimum = -3,  // gopt^2 < 0: no real optimum source admittance
};

// The noise parameters are set only when the fit converged.
struct FitResult {
  FitOutcome outcome = FitOutcome::converged;
  Real NFopt;  // dB
  Real r;
  Complex GAopt;
};

// Fits NFopt, r and GAopt to four measurements (noise figures in dB at the
// source reflection coefficients Gs); the solver's messages go to messages.
FitResult fit_noise_parameters(const Real Nfdb[4], const Complex Gs[4], std::int32_t max_iterations,
                               SolverMessages& messages);

}  // namespace nf
