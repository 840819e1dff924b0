// The units of the noise parameters (vocabulary/units.h) and the one type
// that holds them (vocabulary/noise_parameters.h).
#include "report/vocabulary/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>

#include "report/vocabulary/noise_parameters.h"

namespace nf::report {
namespace {

using Cplx = std::complex<double>;

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Each conversion gives the bits of the expression it stands for, in its
// order of operations (the program's outputs stayed the same to the bit when
// the inline conversions became these functions); the other order of the
// angle conversion differs for some angles, so the order is not moot.
TEST(UnitConversions, EachIsItsExpressionToTheBit) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> angle(-360.0, 360.0);
  std::uniform_real_distribution<double> db(-30.0, 30.0);
  int other_order_differs = 0;
  for (int i = 0; i < 20000; ++i) {
    const double deg = angle(random);
    const double rad = deg / 57.0;
    const double x = db(random);
    ASSERT_EQ(bits(radians_from_degrees(deg)), bits(deg * std::numbers::pi / 180.0)) << deg;
    ASSERT_EQ(bits(degrees_from_radians(rad)), bits(rad * 180.0 / std::numbers::pi)) << rad;
    ASSERT_EQ(bits(factor_from_db(x)), bits(std::pow(10.0, x / 10.0))) << x;
    ASSERT_EQ(bits(magnitude_from_db(x)), bits(std::pow(10.0, x / 20.0))) << x;
    const double f = factor_from_db(x);
    ASSERT_EQ(bits(db_from_factor(f)), bits(10.0 * std::log10(f))) << f;
    ASSERT_EQ(bits(rn_ohm_from_normalised(x)), bits(x * 50.0)) << x;
    ASSERT_EQ(bits(rn_normalised_from_ohm(x)), bits(x / 50.0)) << x;
    const Cplx z = std::polar(0.9, rad);
    ASSERT_EQ(polar_degrees(0.9, deg), std::polar(0.9, deg * std::numbers::pi / 180.0));
    ASSERT_EQ(bits(angle_degrees(z)), bits(std::arg(z) * 180.0 / std::numbers::pi));
    ASSERT_EQ(admittance_from_reflection(z), (1.0 - z) / (1.0 + z));
    ASSERT_EQ(reflection_from_admittance(z), (1.0 - z) / (1.0 + z));
    other_order_differs += bits(radians_from_degrees(deg)) != bits(deg / 180.0 * std::numbers::pi);
  }
  EXPECT_GT(other_order_differs, 0);
  EXPECT_EQ(kReferenceOhm, 50.0);
  EXPECT_EQ(bits(kDegreesPerRadian), bits(57.295779513082320876798154814105));
}

// The views of NoiseParameters against the textbook forms: Yopt = Gopt +
// jBopt, Gamma_opt = (1 - Yopt) / (1 + Yopt) on 50 ohm, NFmin = 10 log10
// Fmin, Rn = 50 rn; and the noise factor the admittance form gives equals the
// reflection form's F = Fmin + 4 rn |Gs - Gopt|^2 / ((1 - |Gs|^2) |1 + Gopt|^2).
TEST(NoiseParametersViews, AgreeWithTheTextbookForms) {
  struct Case {
    double nfmin_db, rn_ohm, mag, deg;
  };
  const Case cases[] = {{0.5, 10.0, 0.5, 60.0},
                        {1.8, 17.5, 0.2, -30.0},
                        {0.0, 0.0, 0.0, 0.0},
                        {3.2, 55.0, 0.93, 171.0},
                        {0.35, 6.0, 0.65, -150.0}};
  for (const Case& c : cases) {
    const Cplx gamma = std::polar(c.mag, c.deg * std::numbers::pi / 180.0);
    const double fmin = std::pow(10.0, c.nfmin_db / 10.0);
    const NoiseParameters p = noise_parameters_of_reflection(fmin, c.rn_ohm / 50.0, gamma);
    const Cplx z_opt = 50.0 * (1.0 + gamma) / (1.0 - gamma);  // the optimum source impedance
    const Cplx y_opt = 50.0 / z_opt;
    EXPECT_NEAR(std::abs(p.yopt() - y_opt), 0.0, 1e-13) << c.deg;
    EXPECT_EQ(p.yopt(), Cplx(p.g_opt, p.b_opt));
    EXPECT_NEAR(std::abs(p.gamma_opt() - gamma), 0.0, 1e-15) << c.deg;
    EXPECT_NEAR(p.nfmin_db(), c.nfmin_db, 1e-14);
    EXPECT_NEAR(p.rn_ohm(), c.rn_ohm, 1e-13);
    EXPECT_EQ(p.fmin, fmin);
    for (const Cplx gs : {Cplx(0.0, 0.0), Cplx(0.3, -0.4), Cplx(-0.6, 0.1)}) {
      const Cplx ys = (1.0 - gs) / (1.0 + gs);
      const double admittance_form = p.fmin + p.rn / ys.real() * std::norm(ys - p.yopt());
      const double reflection_form = fmin + 4.0 * (c.rn_ohm / 50.0) * std::norm(gs - gamma) /
                                                ((1.0 - std::norm(gs)) * std::norm(1.0 + gamma));
      EXPECT_NEAR(admittance_form, reflection_form, 1e-12) << c.deg;
    }
  }
}

}  // namespace
}  // namespace nf::report
