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
};

}  // namespace nf::report
