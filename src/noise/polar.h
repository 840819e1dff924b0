// Reflection coefficients in polar form: magnitude and angle in degrees.
#pragma once

#include "services/complex.h"
#include "services/real.h"

namespace nf {

// RAD = 3.14159 / 180.0 in single precision (0.0174532775), the one
// degrees-to-radians factor.
inline constexpr Real kRAD = Real::from_bits(0x3C8EFA2E);

// m at angle a (degrees) as a complex value: (0, 1)·(a·RAD, 0), its complex
// exponential, times (m, 0).
Complex polar_to_complex(Real m, Real a, Real RAD);

// A complex value shown as magnitude and angle in degrees.
struct Polar {
  Real magnitude;
  Real degrees;
};
// The magnitude from x·x + y·y and its square root (not the scaled modulus),
// the angle from the two-argument arc tangent, in degrees by RAD.
Polar polar_for_display(Complex z, Real RAD);

}  // namespace nf
