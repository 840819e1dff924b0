// Complex values shown in polar form.
#include "dialogue/driver.h"

namespace nf {

// The magnitude from x·x + y·y and its square root (not the scaled modulus),
// the angle from the two-argument arc tangent, in degrees by RAD.
Polar polar_for_display(Complex z, Real RAD) {
  Polar shown;
  // Named in turn, so that x·x is formed before y·y.
  const Real xx = z.re * z.re;
  const Real yy = z.im * z.im;
  shown.magnitude = real_sqrt(xx + yy);
  shown.degrees = real_atan2(z.im, z.re) / RAD;
  return shown;
}

}  // namespace nf
