// A source point as the plan's measurement template writes it, and the
// point such a line reads back as. The plan judges its points as written,
// so what it predicts is what the filled-in template will be fitted at.
#pragma once

#include <complex>
#include <string>

namespace nf::report {

struct WrittenPoint {
  std::string magnitude;       // 3 decimals, more where 3 would not do (below)
  std::string angle;           // degrees, 2 decimals
  std::complex<double> value;  // as read back (gamma_of_written)
};

// gamma written: the magnitude rounded to 3 decimals, or to the fewest
// more that keep the written magnitude at most limit (the tuner's reach)
// and below 1 as the measurement reader judges it (single precision); the
// angle in degrees rounded to 2 decimals (0 at the centre).
WrittenPoint written_point(std::complex<double> gamma, double limit);

// The reflection coefficient of a magnitude and an angle in degrees, as
// the readers of a template or a measurement file form it.
std::complex<double> gamma_of_written(double magnitude, double angle_deg);

}  // namespace nf::report
