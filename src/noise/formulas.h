// The noise model's formulas in the reflection form
//   F = Fmin + 4 r |Gs - Gopt|^2 / ((1 - |Gs|^2) |1 + Gopt|^2),
// shared by the dialogue, the circle and noisefit-report. Every square of a
// modulus is the modulus raised to the real power 2.0.
#pragma once

#include "services/complex.h"
#include "services/real.h"

namespace nf {

// A noise figure in dB as a noise factor: 10 ** (nf_db / 10).
Real noise_factor(Real nf_db);

// |z| ** 2.0, the modulus by the scaled form.
Real squared_modulus(Complex z);

// r from the re-measured NFopt (dB) and GAopt and the first measurement
// (its noise figure Nfdb1 at the source Gs1) alone.
Real redefined_gradient(Real NFopt, Complex GAopt, Real Nfdb1, Complex Gs1);

// The noise figure (dB) the parameters predict at the source Gamma.
Real noise_figure_at(Complex Gamma, Real NFopt, Complex GAopt, Real r);

}  // namespace nf
