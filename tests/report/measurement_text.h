// A measurement set straight from a measurement file's text, for tests that
// run the computations in process.
#pragma once

#include <sstream>
#include <string>

#include "report/reading/measurements.h"
#include "services/real.h"

namespace nf::testing {

// The measurements of a file text (magnitude, angle, noise figure), each
// value the program's Real of its decimal text (as the free-form reader makes
// it), numbered by line.
inline nf::report::MeasurementSet set_from_text(const std::string& text) {
  nf::report::MeasurementSet set;
  std::istringstream lines(text);
  std::string mag, ang, nf;
  while (lines >> mag >> ang >> nf) {
    nf::report::Measurement& m = set.items.emplace_back();
    m.mag = real_const(mag.c_str());
    m.ang = real_const(ang.c_str());
    m.Nfdb = real_const(nf.c_str());
    m.line = static_cast<long>(set.items.size());
  }
  return set;
}

}  // namespace nf::testing
