// The four noise parameters of a two-port on the 50 ohm reference, in
// double precision: the one type of the fits, the bench's noise blocks and
// receivers, and what the reports are made from.
//
// They are held in the admittance form the fits work in,
//   F = Fmin + (rn / gs) |ys - Yopt|^2,   Yopt = Gopt + j Bopt,
// (ys = gs + j bs the source admittance, all admittances normalised to the
// reference), and read in every other form through the named views: NFmin in
// dB, Gamma_opt, Yopt, Rn in ohm. Gopt is always the optimum source
// conductance here; the optimum source reflection coefficient is gamma_opt.
#pragma once

#include <complex>

#include "report/vocabulary/units.h"

namespace nf::report {

struct NoiseParameters {
  double fmin = 0.0;   // minimum noise factor Fmin (linear)
  double rn = 0.0;     // noise resistance normalised to the reference, Rn / 50 ohm
  double g_opt = 0.0;  // optimum source admittance Yopt = g_opt + j b_opt, normalised
  double b_opt = 0.0;

  // The minimum noise figure NFmin in dB.
  double nfmin_db() const { return db_from_factor(fmin); }
  // The noise resistance Rn in ohm.
  double rn_ohm() const { return rn_ohm_from_normalised(rn); }
  // The optimum source admittance Yopt, normalised.
  std::complex<double> yopt() const { return {g_opt, b_opt}; }
  // The optimum source reflection coefficient Gamma_opt.
  std::complex<double> gamma_opt() const { return reflection_from_admittance(yopt()); }
};

// The parameters of Fmin, rn and Yopt.
inline NoiseParameters noise_parameters_of_admittance(double fmin, double rn,
                                                      std::complex<double> yopt) {
  return NoiseParameters{fmin, rn, yopt.real(), yopt.imag()};
}

// The parameters of Fmin, rn and Gamma_opt.
inline NoiseParameters noise_parameters_of_reflection(double fmin, double rn,
                                                      std::complex<double> gamma_opt) {
  return noise_parameters_of_admittance(fmin, rn, admittance_from_reflection(gamma_opt));
}

}  // namespace nf::report
