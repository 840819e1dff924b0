// The conditions every linear noisy two-port satisfies, tested on fitted
// parameters and weighed by their uncertainties.
#pragma once

#include <cmath>
#include <complex>

#include "report/computing/least_squares.h"
#include "report/computing/uncertainty.h"

namespace nf::report {

// A condition fails by more than this many of its own standard
// uncertainties before it is violated; within that it is not significant.
inline constexpr double kSignificantSigmas = 3.0;

enum class ConditionState {
  ok,               // the parameters satisfy it
  not_significant,  // they fail it by at most kSignificantSigmas standard uncertainties
  violated,         // by more, or its uncertainty is not known
};

// How far the fitted parameters lie inside one condition's region.
struct ConditionMargin {
  double margin = 0.0;  // Fmin - 1, r, 1 - |GAopt|, 4N - (Fmin - 1): negative outside
  double sigma = 0.0;   // its standard uncertainty from the fit's covariance; 0 not known
  ConditionState state = ConditionState::ok;
  // The margin in standard uncertainties; not a number when sigma is not known.
  double in_sigmas() const { return sigma > 0.0 ? margin / sigma : std::nan(""); }
};

// The conditions every linear noisy two-port satisfies, tested on the
// fitted parameters.
struct PhysicalCheck {
  double fmin = 0.0;
  double r = 0.0;
  double gamma_magnitude = 0.0;
  double invariant = 0.0;  // N = r (1 - |GAopt|^2) / |1 + GAopt|^2
  double ratio = 0.0;      // 4N / (Fmin - 1); not a number when Fmin <= 1
  bool fmin_ok = false;    // Fmin >= 1
  bool r_ok = false;       // r > 0
  bool gamma_ok = false;   // |GAopt| < 1
  bool bound_ok = false;   // Fmin - 1 <= 4N
  // The conditions the values fail, however little (what --physical
  // constrains).
  int violations() const {
    return static_cast<int>(!fmin_ok) + static_cast<int>(!r_ok) + static_cast<int>(!gamma_ok) +
           static_cast<int>(!bound_ok);
  }
  // In the order fmin, r, gamma, bound. check_physical sets every failed
  // condition violated; judge_significance weighs it by its uncertainty.
  ConditionMargin margins[4];
  // The conditions violated (what the report and --strict name), and those
  // failed within their uncertainty.
  int significant_violations() const { return count(ConditionState::violated); }
  // The check passed: no condition violated (those not significant may fail).
  bool passed() const { return significant_violations() == 0; }
  int not_significant() const { return count(ConditionState::not_significant); }
  int count(ConditionState state) const {
    int n = 0;
    for (const ConditionMargin& m : margins) n += static_cast<int>(m.state == state);
    return n;
  }
};

inline constexpr const char* kConditionFmin = "Fmin >= 1";
inline constexpr const char* kConditionR = "r > 0";
inline constexpr const char* kConditionGamma = "|GAopt| < 1";
inline constexpr const char* kConditionBound = "Fmin - 1 <= 4N";
// The names in the order of PhysicalCheck::margins.
inline constexpr const char* kConditionNames[4] = {kConditionFmin, kConditionR, kConditionGamma,
                                                   kConditionBound};

PhysicalCheck check_physical(double fmin, double r, std::complex<double> gopt);

// Weighs each failed condition of check (of the parameters p) by its standard
// uncertainty, propagated from u's covariance of the admittance form to the
// condition's margin: violated only beyond kSignificantSigmas of it. Without
// a covariance (u not ok) every failed condition stays violated.
void judge_significance(PhysicalCheck& check, const NoiseParameters& p, const Uncertainties& u);

}  // namespace nf::report
