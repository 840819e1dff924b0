// A measurement as the fits take it: the source admittance and the noise
// figure measured there; and the reference impedance of every reflection
// coefficient of the program.
#pragma once

namespace nf::report {

// The reference impedance of every reflection coefficient and of Rn = 50 r.
inline constexpr double kReferenceOhm = 50.0;

// One measurement in the form the fit uses.
struct SourcePoint {
  double g = 0.0;  // source admittance, normalised
  double b = 0.0;
  double nf_db = 0.0;  // measured noise figure
};

}  // namespace nf::report
