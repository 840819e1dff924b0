// The raw measurements of a tuner bench turned into noise factors.
#include "report/computing/raw_noise_figure.h"

#include <cmath>

#include "report/vocabulary/numbers.h"
#include "report/vocabulary/units.h"

namespace nf::report {

// Converts one Y factor measured through a tuner state into the noise factor behind the tuner, and
// gives the slopes that turn input errors into noise figure errors. The steps are filled in order,
// each checked before the next relies on it, and the sensitivities are then taken from those
// finished steps.
InputError raw_noise_factor(const RawInputs& in, RawSteps& steps) {
  steps = RawSteps{};
  steps.y = in.y;
  if (!(std::isfinite(in.y) && in.y > 1.0)) {
    return refused("the Y factor " + shortest(in.y) + " (linear) is not above 1");
  }
  steps.gamma_s = output_reflection(in.state, in.gamma_ns);
  if (!(std::abs(steps.gamma_s) < 1.0)) {
    return refused("the tuner state's output reflection magnitude " +
                   shortest(std::abs(steps.gamma_s)) + " is not below 1");
  }
  steps.ga = available_gain(in.state, in.gamma_ns);
  if (!(std::isfinite(steps.ga) && steps.ga > 0.0)) {
    return refused("the tuner state's available gain " + shortest(steps.ga) + " is not positive");
  }
  const double t_source = kT0Kelvin * (1.0 + factor_from_db(in.enr_db));
  steps.t_hot = steps.ga * t_source + (1.0 - steps.ga) * in.t_ambient;
  steps.t_cold = in.t_ambient;
  if (!(steps.t_hot > steps.t_cold)) {
    return refused("T_hot " + shortest(steps.t_hot) + " K is not above T_cold " +
                   shortest(steps.t_cold) + " K (the ENR " + shortest(in.enr_db) +
                   " dB is below the ambient temperature's)");
  }
  // With 290 K ambient, ENR 10 dB, Ga 0.5 and Y 3, T_hot is 1740 K and F is 1 + 870 / 580 = 2.5.
  steps.f = 1.0 + (steps.t_hot - in.y * steps.t_cold) / ((in.y - 1.0) * kT0Kelvin);
  return InputError{};
}

double y_of_powers_dbm(double p_hot_dbm, double p_cold_dbm) {
  return factor_from_db(p_hot_dbm - p_cold_dbm);
}

// A zero cold power gives no finite ratio, which raw_noise_factor refuses.
double y_of_powers_w(double p_hot_w, double p_cold_w) {
  return p_hot_w / p_cold_w;
}

RawSensitivity raw_sensitivity(const RawSteps& s, double enr_db) {
  RawSensitivity d;
  const double enr = factor_from_db(enr_db);
  // Negative, since a larger Y means less noise: the example of F 2.5 gives -1.5 dB per dB here
  // and 1.0 for the ENR.
  d.per_y_db = s.y * (s.t_cold - s.t_hot) / (s.f * (s.y - 1.0) * (s.y - 1.0) * kT0Kelvin);
  d.per_enr_db = s.ga * enr / (s.f * (s.y - 1.0));
  return d;
}

bool low_state_gain(const RawSteps& steps) {
  return db_from_factor(steps.ga) < kLowStateGainDb;
}

}  // namespace nf::report
