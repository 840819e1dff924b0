// Source patterns and their noise figures for the uncertainty, pattern,
// planner, outlier and physical-fit tests. The noise figures come from the
// reflection form of the noise equation in synthetic.h, not from the
// admittance form under test.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "report/computing/least_squares.h"
#include "report/computing/noise_forms.h"
#include "synthetic.h"

namespace nf::testing {

inline constexpr double kPi = 3.14159265358979323846;

inline CDouble polar_deg(double mag, double deg) {
  return std::polar(mag, deg * kPi / 180.0);
}

inline Device device_of(const nf::report::ShownParameters& shown) {
  return Device{shown.nfmin_db, shown.rn_ohm / nf::report::kReferenceOhm, shown.gamma_opt_mag,
                shown.gamma_opt_deg};
}

// The points of a pattern with the device's exact noise figures.
inline std::vector<nf::report::SourcePoint> exact_points(const nf::report::ShownParameters& shown,
                                                         const std::vector<CDouble>& pattern) {
  const Device d = device_of(shown);
  std::vector<nf::report::SourcePoint> points;
  for (const CDouble& gamma : pattern) {
    points.push_back(nf::report::source_point(
        gamma, noise_figure_db(d, std::abs(gamma), std::arg(gamma) * 180.0 / kPi)));
  }
  return points;
}

// The centre and n - 1 points evenly on a ring.
inline std::vector<CDouble> centre_ring(int n, double radius, double first_deg) {
  std::vector<CDouble> pattern{CDouble(0.0, 0.0)};
  for (int i = 0; i + 1 < n; ++i)
    pattern.push_back(polar_deg(radius, first_deg + 360.0 * i / (n - 1)));
  return pattern;
}

// The first n tuner points of synthetic.h.
inline std::vector<CDouble> tuner_pattern(int n) {
  std::vector<CDouble> pattern;
  for (int i = 0; i < n; ++i)
    pattern.push_back(polar_deg(kTunerPoints[i].mag, kTunerPoints[i].deg));
  return pattern;
}

// The usual devices of these tests: (NFmin dB, Rn ohm, |Gopt|, angle).
inline const nf::report::ShownParameters kDevices[] = {
    {0.5, 10.0, 0.5, 60.0},
    {1.5, 20.0, 0.3, 120.0},
    {2.5, 30.0, 0.6, -45.0},
    {1.0, 15.0, 0.4, 150.0},
};

}  // namespace nf::testing
