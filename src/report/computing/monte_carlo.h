// The Monte Carlo check of a fit's uncertainties: measurement sets drawn
// around a known device, each refitted, and the spread of the refitted
// parameters.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "report/computing/least_squares.h"
#include "report/computing/uncertainty.h"

namespace nf::report {

struct ParameterSpread {
  double mean = 0.0;
  double std_dev = 0.0;
  double low = 0.0;   // the 2.5 % quantile
  double high = 0.0;  // the 97.5 % quantile
};

struct MonteCarloSpread {
  int sets = 0;    // simulated
  int failed = 0;  // refits that did not converge (left out of the spread)
  ParameterSpread nfmin_db;
  ParameterSpread rn_ohm;
  ParameterSpread gamma_opt_mag;
  ParameterSpread gamma_opt_deg;  // angles taken within 180 degrees of the truth
};

// The mean, standard deviation and 2.5 and 97.5 % quantiles of values
// (sorted in place).
ParameterSpread parameter_spread(std::vector<double>& values);

// Draws `sets` measurement sets of the device `truth` at the points' source
// admittances (their nf_db ignored): each noise figure the model's plus a
// normal error of sigma_nf_db, computed at a source whose reflection
// coefficient is off the nominal one by a normal error of sigma_gamma per
// component, and refits each at the nominal sources: with fit_least_squares,
// or with fit_physical (--physical: every refit inside the physical region,
// so no quantile of |Gopt| passes 1). Reproducible for a given seed.
enum class MonteCarloRefit { free, physical };
MonteCarloSpread monte_carlo_spread(std::span<const SourcePoint> points,
                                    const NoiseParameters& truth,
                                    const MeasurementUncertainty& sigma, int sets,
                                    std::uint64_t seed,
                                    MonteCarloRefit refit = MonteCarloRefit::free);

}  // namespace nf::report
