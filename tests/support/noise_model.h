// A double-precision reference of the noise model, for tests that check the
// program's single-precision computations against the physics.
#pragma once

#include <complex>
#include <string>

#include "services/complex.h"
#include "services/real.h"

namespace nf::testing {

using CDouble = std::complex<double>;

// The machine value of a Real (tests only).
double to_double(nf::Real value);
CDouble to_cdouble(nf::Complex value);

// The program's value of the decimal text of v printed with 9 significant
// digits: how a number typed or filed by the user reaches the program.
nf::Real real_from_decimal(double v);

// Noise factor (linear) of a source Gs for a device of minimum noise factor
// fmin, gradient r and optimum Gopt:
//   F = fmin + 4 r |Gs - Gopt|^2 / ((1 - |Gs|^2) |1 + Gopt|^2).
double model_noise_factor(double fmin, double r, CDouble gopt, CDouble gs);

// The same in dB, from a noise figure in dB.
double model_noise_figure_db(double nfmin_db, double r, CDouble gopt, CDouble gs);

// A field edited by the program's F editor, as a string.
std::string fixed_field(nf::Real value, int width, int decimals);

}  // namespace nf::testing
