// The plan template's source points (template_point.h).
#include "report/reading/template_point.h"

#include <cmath>
#include <numbers>

#include "report/vocabulary/numbers.h"
#include "report/vocabulary/units.h"

namespace nf::report {

// Writes a source point as text and forms its value from that text read back, so the value matches
// the digits and not the exact gamma.
std::complex<double> gamma_of_written(double magnitude, double angle_deg) {
  return polar_degrees(magnitude, angle_deg);
}

WrittenPoint written_point(std::complex<double> gamma, double limit) {
  WrittenPoint w;
  const double mag = std::abs(gamma);
  Real single;
  double mag_read = 0.0;
  w.magnitude = shortest(mag);  // when no rounding keeps within the limits
  // The first text that reads back within both bounds wins: with a limit of 1, 0.9996 gives
  // "1.000" at 3 decimals, which is refused, then "0.9996" at 4.
  for (int decimals = 3; decimals <= 17; ++decimals) {
    const std::string text = printed_fixed(mag, 0, decimals);
    if (parse_decimal(text, single, mag_read) && mag_read <= limit && single < kOne) {
      w.magnitude = text;
      break;
    }
  }
  double deg = mag == 0.0 ? 0.0 : angle_degrees(gamma);
  w.angle = printed_fixed(deg, 0, 2);
  // A tiny negative angle such as -0.001 rounds to a signed zero.
  if (w.angle == "-0.00") w.angle = "0.00";
  double deg_read = 0.0;
  (void)parse_decimal(w.magnitude, single, mag_read);
  (void)parse_decimal(w.angle, single, deg_read);
  w.value = gamma_of_written(mag_read, deg_read);
  return w;
}

}  // namespace nf::report
