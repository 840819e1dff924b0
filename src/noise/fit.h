// The four-point noise-parameter fit.
#pragma once

#include <cstdint>

#include "services/complex.h"
#include "services/real.h"

namespace nf {

// ix: 0 converged (NFopt, r, GAopt written), 1 a solve found a zero diagonal,
// 3 no convergence within max_iterations, -3 no real optimum. On every ix
// but 0 the three results keep what the caller held.
void fit_noise_parameters(const Real Nfdb[4], const Complex Gs[4],
                          const std::int32_t& max_iterations, Real& NFopt, Real& r, Complex& GAopt,
                          std::int32_t& ix);

}  // namespace nf
