// The constant-noise circle.
#pragma once

#include "services/complex.h"
#include "services/real.h"

namespace nf {

// Centre Gcir and radius of the circle on which the noise figure is NFcir (dB).
void noise_circle(const Real& NFopt, const Real& r, const Complex& GAopt, const Real& NFcir,
                  Complex& Gcir, Real& radius);

}  // namespace nf
