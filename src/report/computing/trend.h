// The trend check of a frequency sweep: a real device's noise parameters
// vary smoothly with frequency, so a frequency whose fitted parameters stand
// off a smooth curve through its neighbours points to a bad measurement.
//
// The parameters. NFmin in dB, Rn in ohm, |Gopt| and the angle of Gopt in
// degrees: the columns of a noise-parameter table, each of which a device
// varies smoothly and nearly linearly with frequency (the real and imaginary
// parts of a Gopt that turns on the chart curve far more).
//
// The local fit. Each parameter of each frequency is compared with a local
// fit through its neighbours, that frequency left out: a quadratic in
// frequency through the k nearest frequencies on each side (k = 3; at an end
// of the sweep the missing ones are taken from the other side, so 2k
// neighbours where there are that many), by weighted least squares (weights
// 1/u^2 when standard uncertainties are given, equal otherwise). The
// neighbours' angles are unwrapped along the frequencies, and a deviation of
// angle is taken within 180 degrees.
//
// When a deviation is significant. A parameter stands off when
// |value - local fit| exceeds its threshold
//   max(z sqrt(u^2 + u_fit^2 + u_model^2), floor * max(1, sqrt((1 + L) / 1.5))):
// - u the parameter's standard uncertainty at that frequency, u_fit that of
//   the local fit's value from the neighbours' u (the statistical
//   uncertainty of the neighbours' trend at that frequency, large where it
//   extrapolates, at the ends), both 0 when none are given;
// - u_model the local fit's model uncertainty: the difference at that
//   frequency between the quadratic and a cubic through the same neighbours
//   (five neighbours or more; otherwise 0). It vanishes in the middle of an
//   evenly stepped sweep and grows where the quadratic extrapolates a
//   curving parameter;
// - z the two-sided normal quantile that keeps the chance of any false flag
//   in a clean sweep of n fitted frequencies at 0.2 % (each of the 4n
//   deviations tested at 0.002 / (4n): z = 4.2 for 16 frequencies, 4.8 for
//   100), never below 3;
// - the floors, the smallest deviation that counts however well the
//   parameters are known: 0.1 dB for NFmin, 15 % of the local fit's value
//   for Rn, 0.05 for |Gopt| and 0.05 / |Gopt| radians for the angle (0.05
//   across the chart; |Gopt| the larger of the value and the local fit's,
//   at least 0.01), grown by sqrt((1 + L) / 1.5), L the sum of the squared
//   weights of the neighbours in the local fit's value (0.5 in the middle of
//   an evenly stepped sweep, about 4.5 at an end).
// A frequency is off the trend when any parameter stands off.
//
// One at a time. One bad frequency also pulls its neighbours' local fits (an
// end's extrapolation most), so the check flags one frequency at a time: of
// the frequencies that stand off, the one whose removal leaves the
// frequencies around it (those within 2k places, whose local fits it is in)
// nearest their trend, the smallest largest deviation/threshold ratio among
// them, is flagged and left out of every further local fit; the frequencies
// around it are evaluated again, and so on until no frequency stands off or
// fewer than five unflagged frequencies remain (each needs four neighbours).
// Each flag costs work in proportion to k only: the whole check takes time
// linear in the number of frequencies (and a heap's log for the choice).
//
// Fewer than five usable frequencies (failed fits are not used): no check.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace nf::report {

enum TrendParameter { kTrendNfmin = 0, kTrendRn = 1, kTrendGoptMag = 2, kTrendGoptAngle = 3 };
inline constexpr int kTrendParameters = 4;
// "NFmin", "Rn", "|Gopt|", "Gopt angle".
const char* trend_parameter_name(int parameter);

struct TrendPoint {
  double freq_hz = 0.0;
  // NFmin dB, Rn ohm, |Gopt|, the angle of Gopt in degrees.
  std::array<double, kTrendParameters> value{};
  std::array<double, kTrendParameters> uncertainty{};  // standard uncertainties; 0: not given
  bool usable = true;                                  // false for a failed fit
};

struct TrendSettings {
  int neighbours_per_side = 3;  // 2 to 8
  // The chance of any false flag in a clean sweep, shared by its deviations.
  double false_alarm = 0.002;
  double smallest_z = 3.0;
  double floor_nfmin_db = 0.1;
  double floor_rn_fraction = 0.15;
  double floor_gamma_opt = 0.05;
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
  double z = 0.0;  // the normal quantile the deviations were tested at
};

// Points may come in any order of frequency; equal frequencies are refused
// as not checked.
TrendResult check_trend(const std::vector<TrendPoint>& points,
                        const TrendSettings& settings = TrendSettings{});

// "Rn, Gopt angle": the names of the parameters of a flag's bit set.
std::string trend_parameter_list(unsigned parameters);

// The two-sided standard normal quantile: z with P(|Z| > z) = probability
// (0 < probability < 1).
double two_sided_normal_quantile(double probability);

}  // namespace nf::report
