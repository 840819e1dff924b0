// The four shown parameters (NFmin, Rn, |Gopt|, Gopt's angle) of a fit, of
// its uncertainties and of a Monte Carlo spread, by index, with their names,
// for tests that compare them one parameter at a time.
#pragma once

#include "report/computing/least_squares.h"
#include "report/computing/monte_carlo.h"
#include "report/computing/uncertainty.h"

namespace nf::testing {

inline double component(const nf::report::ShownParameters& s, int k) {
  const double values[nf::report::kUnknowns] = {s.nfmin_db, s.rn_ohm, s.gamma_opt_mag,
                                                s.gamma_opt_deg};
  return values[k];
}

inline double component(const nf::report::ParameterUncertainty& u, int k) {
  const double values[nf::report::kUnknowns] = {u.nfmin_db, u.rn_ohm, u.gamma_opt_mag,
                                                u.gamma_opt_deg};
  return values[k];
}

inline double component(const nf::report::MonteCarloSpread& mc, int k) {
  const nf::report::ParameterSpread* spreads[nf::report::kUnknowns] = {
      &mc.nfmin_db, &mc.rn_ohm, &mc.gamma_opt_mag, &mc.gamma_opt_deg};
  return spreads[k]->std_dev;
}

inline const char* const kNames[nf::report::kUnknowns] = {"NFmin", "Rn", "|Gopt|", "angle"};

}  // namespace nf::testing
