// The trend check of a frequency sweep: a real device's noise parameters
// vary smoothly with frequency, so a frequency whose fitted parameters stand
// off a smooth curve through its neighbours points to a bad measurement.
//
// How it decides. Each parameter (NFmin in dB, Rn in ohm, the real and the
// imaginary part of Gopt) of each frequency is compared with a local fit
// through its neighbours, that frequency left out: a quadratic in frequency
// through the k nearest frequencies on each side (k = 3; at an end of the
// sweep the missing ones are taken from the other side, so 2k neighbours
// where there are that many), by weighted least squares (weights 1/u^2 when
// standard uncertainties are given, equal otherwise). A parameter stands off
// when |value - local fit| exceeds its threshold
//   max(3 * sqrt(u^2 + u_fit^2), floor * max(1, sqrt((1 + L) / 1.5))),
// u the parameter's standard uncertainty at that frequency, u_fit that of the
// local fit's value (from the neighbours' u; both 0 when none are given), the
// floor 0.1 dB for NFmin, 15 % of the local fit's value for Rn, 0.05 for each
// part of Gopt, and L the sum of the squared weights of the neighbours in the
// local fit's value: with equal noise on every frequency value - fit spreads
// as sqrt(1 + L), L is 0.5 in the middle of an evenly stepped sweep, so the
// floor holds there and grows towards the ends, where the fit extrapolates
// (about twice at an end). A frequency is off the trend when any parameter
// stands off. One bad frequency also pulls its neighbours' local fits (an
// end's extrapolation most), so the check flags one frequency at a time: of
// the frequencies that stand off, the one whose removal leaves the others
// nearest their trend (the smallest largest deviation/threshold ratio among
// them) is flagged and left out of every further local fit, and the check
// runs again, until no frequency stands off or fewer than five unflagged
// frequencies remain (each round needs four neighbours for every frequency).
//
// Fewer than five usable frequencies (failed fits are not used): no check.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace nf::report {

enum TrendParameter { kTrendNfmin = 0, kTrendRn = 1, kTrendGoptRe = 2, kTrendGoptIm = 3 };
inline constexpr int kTrendParameters = 4;
// "NFmin", "Rn", "Re Gopt", "Im Gopt".
const char* trend_parameter_name(int parameter);

struct TrendPoint {
  double freq_hz = 0.0;
  std::array<double, kTrendParameters> value{};        // NFmin dB, Rn ohm, Re and Im of Gopt
  std::array<double, kTrendParameters> uncertainty{};  // standard uncertainties; 0: not given
  bool usable = true;                                  // false for a failed fit
};

struct TrendSettings {
  int neighbours_per_side = 3;
  double k_sigma = 3.0;
  double floor_nfmin_db = 0.1;
  double floor_rn_fraction = 0.15;
  double floor_gopt = 0.05;
  int minimum_frequencies = 5;
};

struct TrendFlag {
  bool checked = false;     // a local fit was made for this frequency
  bool off = false;         // off the trend
  unsigned parameters = 0;  // bit p set: parameter p stands off (1u << kTrendRn ...)
  std::array<double, kTrendParameters> expected{};   // the local fit's value
  std::array<double, kTrendParameters> deviation{};  // value - expected
  std::array<double, kTrendParameters> threshold{};
};

struct TrendResult {
  bool checked = false;
  std::string not_checked;       // why not, when checked is false
  std::vector<TrendFlag> flags;  // one per point, in the order given
  int off_count = 0;
};

// Points may come in any order of frequency; equal frequencies are refused
// as not checked.
TrendResult check_trend(const std::vector<TrendPoint>& points,
                        const TrendSettings& settings = TrendSettings{});

// "Rn, Im Gopt": the names of the parameters of a flag's bit set.
std::string trend_parameter_list(unsigned parameters);

}  // namespace nf::report
