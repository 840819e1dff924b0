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
  // The measurement's own standard uncertainty in dB (a raw bench
  // measurement's, or a file's U column); 0: the declared --sigma-nf.
  double u_db = 0.0;
};

// The standard uncertainty of a point's noise figure: its own, or the
// declared one.
inline double point_sigma_db(const SourcePoint& s, double declared_db) {
  return s.u_db > 0.0 ? s.u_db : declared_db;
}

}  // namespace nf::report
