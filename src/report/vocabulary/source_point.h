// A measurement as the fits take it: the source admittance and the noise
// figure measured there, the admittance normalised to the reference.
#pragma once

#include "report/vocabulary/units.h"

namespace nf::report {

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
