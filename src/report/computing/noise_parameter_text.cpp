// NFMIN_DB,RN_OHM,MAG@ANG and its ranges (noise_parameter_text.h).
#include "report/computing/noise_parameter_text.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "report/computing/report.h"
#include "report/reading/network.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

// Both limits are also written out as numbers in the refusal texts below, so they have to change
// together.
constexpr double kMaxNfminDb = 30.0;
constexpr double kMaxRnOhm = 1e4;

}  // namespace

// Returns the reason of the first check that fails. The ranges come before the bound, which is
// computed from the converted values.
std::string noise_parameters_refusal(const ShownParameters& p) {
  // The ranges are tested in negated form so that a NaN, which fails every comparison, is refused
  // too.
  if (!(p.nfmin_db >= 0.0 && p.nfmin_db <= kMaxNfminDb)) {
    return "NFMIN_DB " + printed("%g", p.nfmin_db) +
           " is not from 0 to 30 dB (below 0 dB a two-port would be quieter than a noiseless one)";
  }
  if (!(p.rn_ohm > 0.0 && p.rn_ohm <= kMaxRnOhm)) {
    return "RN_OHM " + printed("%g", p.rn_ohm) + " is not above 0 and at most 10000 ohm";
  }
  if (!(p.gamma_opt_mag >= 0.0 && p.gamma_opt_mag < 1.0)) {
    return "MAG " + printed("%g", p.gamma_opt_mag) + " is not at least 0 and below 1";
  }
  // The angle has no range, since whole turns do not change the point it names.
  if (!std::isfinite(p.gamma_opt_deg)) return "ANG is not a finite angle";
  const double fmin = factor_from_db(p.nfmin_db);
  const std::complex<double> gopt = polar_degrees(p.gamma_opt_mag, p.gamma_opt_deg);
  const PhysicalCheck check = check_physical(fmin, rn_normalised_from_ohm(p.rn_ohm), gopt);
  if (!check.bound_ok) {
    return "the parameters fail " + std::string(kConditionBound) +
           " (4N/(Fmin-1) = " + printed("%.3f", check.ratio) +
           "): no linear two-port is that quiet for its noise resistance and optimum";
  }
  return {};
}

// p is left untouched when the form or a number is refused, but is already overwritten when the
// ranges or the bound refuse it.
std::string read_noise_parameters(const std::string& text, ShownParameters& p) {
  // A missing separator passes npos on to the next position, so the one test of at covers all
  // three.
  const std::size_t comma1 = text.find(',');
  const std::size_t comma2 = comma1 == std::string::npos ? comma1 : text.find(',', comma1 + 1);
  const std::size_t at = comma2 == std::string::npos ? comma2 : text.find('@', comma2 + 1);
  if (at == std::string::npos || text.find(',', comma2 + 1) != std::string::npos ||
      text.find('@', at + 1) != std::string::npos) {
    return "give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees)";
  }
  // For "0.5,10,0.6@45" the separators are at 3, 6 and 10, which gives the fields "0.5", "10",
  // "0.6" and "45".
  const std::string fields[4] = {text.substr(0, comma1),
                                 text.substr(comma1 + 1, comma2 - comma1 - 1),
                                 text.substr(comma2 + 1, at - comma2 - 1), text.substr(at + 1)};
  // The names follow the order of the fields, which is also the member order of ShownParameters
  // filled below.
  const char* names[4] = {"NFMIN_DB", "RN_OHM", "MAG", "ANG"};
  double values[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!parse_finite_decimal(fields[i], values[i])) {
      return std::string(names[i]) + " \"" + fields[i] + "\" is not a finite decimal number";
    }
  }
  p = ShownParameters{values[0], values[1], values[2], values[3]};
  return noise_parameters_refusal(p);
}

}  // namespace nf::report
