// The dialogue's own formulas: polar input, the redefined gradient and the
// noise figure at an arbitrary source reflection coefficient.
#pragma once

#include "services/complex.h"
#include "services/real.h"

namespace nf {

// RAD = 3.14159 / 180.0 in single precision, the one degrees-to-radians factor.
Real degrees_to_radians_factor();

// m at angle a (degrees) as a complex value: (0, 1)·(a·RAD, 0), its complex
// exponential, times (m, 0).
Complex polar_to_complex(Real m, Real a, Real RAD);

// r from the re-measured NFopt (dB) and GAopt and the first measurement.
Real redefined_gradient(Real NFopt, Complex GAopt, Real Nfdb1, Complex Gs1);

// The noise figure (dB) the current parameters predict at Gamma.
Real noise_figure_at(Complex Gamma, Real NFopt, Complex GAopt, Real r);

}  // namespace nf
