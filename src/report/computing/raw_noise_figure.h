// From what a tuner bench measures to the noise factor at the tuner's plane:
// the noise source (its ENR and reflection) seen through one tuner state, a
// passive two-port at the ambient temperature, and the receiver's ratio of
// noise powers with the source on and off.
//
// For a state S at one frequency, Gamma_ns the noise source's reflection and
// Ta the ambient temperature (tuner, fixtures, the source when off):
//   Gamma_s = S22 + S12 S21 Gamma_ns / (1 - S11 Gamma_ns)   (deembed.h)
//   Ga      = the state's available gain from Gamma_ns      (deembed.h)
//   T_hot   = Ga 290 K (1 + ENR) + (1 - Ga) Ta,  T_cold = Ta
//   F       = 1 + (T_hot - Y T_cold) / ((Y - 1) 290 K)
// F is the noise factor of everything after the tuner, at Gamma_s. All in
// double precision; the functions hold no state.
#pragma once

#include <string>

#include "report/computing/deembed.h"
#include "report/reading/measurements.h"
#include "report/reading/network.h"

namespace nf::report {

// A state whose available gain from the noise source is below this is
// warned: the noise source hardly reaches the receiver through it.
inline constexpr double kLowStateGainDb = -20.0;

// One raw measurement: the state's calibration and the noise source at its
// frequency, the ambient temperature, the Y factor (linear).
struct RawInputs {
  SMatrix state;
  Cplx gamma_ns;
  double enr_db = 0.0;
  double t_ambient = kT0Kelvin;
  double y = 0.0;
};

// Each step of the conversion.
struct RawSteps {
  Cplx gamma_s;
  double ga = 0.0;  // linear
  double t_hot = 0.0;
  double t_cold = 0.0;
  double y = 0.0;  // linear
  double f = 0.0;  // linear noise factor at the tuner's plane
};

// The steps of one raw measurement. Refused (status 2, a message without file
// or line): a Y factor not above 1, a state whose available gain is not
// positive and finite or whose output reflection is not below 1, a T_hot
// below T_cold (an ENR below the ambient's), a noise factor that comes out
// below 1 is kept (the fit judges it).
InputError raw_noise_factor(const RawInputs& in, RawSteps& steps);

// The Y factor (linear) of hot and cold powers, each in dBm or in W.
double y_of_powers_dbm(double p_hot_dbm, double p_cold_dbm);
double y_of_powers_w(double p_hot_w, double p_cold_w);

// The sensitivities of the noise figure in dB to the Y factor in dB and to
// the ENR in dB, at the steps of one measurement (enr_db its ENR):
//   dNF/dY   = Y (T_cold - T_hot) / (F (Y - 1)^2 290 K)
//   dNF/dENR = Ga ENR / (F (Y - 1))   (ENR linear)
struct RawSensitivity {
  double per_y_db = 0.0;
  double per_enr_db = 0.0;
};
RawSensitivity raw_sensitivity(const RawSteps& steps, double enr_db);

// Whether a state's available gain is below kLowStateGainDb.
bool low_state_gain(const RawSteps& steps);

}  // namespace nf::report
