// The physical check of fitted noise parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "report/computing/report.h"

namespace nf::report {
namespace {

struct CheckCase {
  const char* name;
  double nfmin_db;
  double r;
  double gopt_mag;
  double gopt_deg;
  bool fmin_ok, r_ok, gamma_ok, bound_ok;
};

TEST(PhysicalCheck, FlagsViolatingSetsAndPassesRealisticOnes) {
  const CheckCase cases[] = {
      // Realistic devices: a HEMT, a GaAs FET, a bipolar transistor, an amplifier.
      {"low-noise HEMT", 0.35, 0.12, 0.65, 25.0, true, true, true, true},
      {"GaAs FET", 0.80, 0.12, 0.45, 60.0, true, true, true, true},
      {"bipolar transistor", 1.80, 0.35, 0.20, -30.0, true, true, true, true},
      {"matched amplifier", 2.50, 0.50, 0.10, 150.0, true, true, true, true},
      // Violations, one condition at a time and together.
      {"noise figure below 0 dB", -0.10, 0.20, 0.30, 45.0, false, true, true, true},
      {"zero gradient", 1.00, 0.0, 0.30, 45.0, true, false, true, false},
      {"negative gradient", 1.00, -0.10, 0.30, 45.0, true, false, true, false},
      {"optimum outside the chart", 1.00, 0.20, 1.05, 45.0, true, true, false, false},
      {"optimum on the rim", 1.00, 0.20, 1.0, 10.0, true, true, false, false},
      {"quieter than its noise resistance allows", 3.00, 0.05, 0.30, 45.0, true, true, true, false},
      {"everything wrong", -1.0, -0.2, 1.2, 0.0, false, false, false, true},
  };
  constexpr double kPi = 3.14159265358979323846;
  for (const CheckCase& c : cases) {
    const double fmin = std::pow(10.0, c.nfmin_db / 10.0);
    const PhysicalCheck check =
        check_physical(fmin, c.r, std::polar(c.gopt_mag, c.gopt_deg * kPi / 180.0));
    EXPECT_EQ(check.fmin_ok, c.fmin_ok) << c.name;
    EXPECT_EQ(check.r_ok, c.r_ok) << c.name;
    EXPECT_EQ(check.gamma_ok, c.gamma_ok) << c.name;
    EXPECT_EQ(check.bound_ok, c.bound_ok) << c.name;
    const int expected_violations = !c.fmin_ok + !c.r_ok + !c.gamma_ok + !c.bound_ok;
    EXPECT_EQ(check.violations(), expected_violations) << c.name;
  }
}

TEST(PhysicalCheck, RatioOfTheInvariant) {
  // GaAs FET above: N = r (1 - |G|^2) / |1 + G|^2 by hand.
  constexpr double kPi = 3.14159265358979323846;
  const std::complex<double> g = std::polar(0.45, 60.0 * kPi / 180.0);
  const double fmin = std::pow(10.0, 0.08);
  const PhysicalCheck check = check_physical(fmin, 0.12, g);
  const double n = 0.12 * (1.0 - 0.45 * 0.45) / std::norm(1.0 + g);
  EXPECT_NEAR(check.invariant, n, 1e-15);
  EXPECT_NEAR(check.ratio, 4.0 * n / (fmin - 1.0), 1e-12);
  EXPECT_GT(check.ratio, 1.0);
  EXPECT_LT(check.ratio, 2.0);
  // At Fmin = 1 the ratio is undefined, and the bound holds.
  const PhysicalCheck noiseless = check_physical(1.0, 0.12, g);
  EXPECT_TRUE(std::isnan(noiseless.ratio));
  EXPECT_TRUE(noiseless.bound_ok);
}

}  // namespace
}  // namespace nf::report
