/*
 * Checks nf::noise_circle, which turns a minimum noise figure, a noise resistance r, an optimum
 * reflection point and a chosen noise figure into a circle's centre and radius. Inputs go in as
 * decimal text through R, and the circle helper gathers the two output arguments into one value.
 * Results are compared as exact bits, as printed fields, or against a closed form computed in
 * double. The last test expects a RunFailure with a given code instead of a circle.
 */
#include "noise/circle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "noise/formulas.h"
#include "noise/polar.h"
#include "services/failure.h"
#include "support/failure_numbers.h"
#include "support/noise_model.h"
#include "support/reals.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace {

using nf::Complex;
using nf::Real;

using nf::testing::R;

struct Circle {
  Complex Gcir;
  Real radius;
};

Circle circle(Real NFopt, Real r, Complex GAopt, Real NFcir) {
  // The outputs start as nonzero patterns, so a field that noise_circle left unwritten could not
  // pass the zero checks below.
  Circle c{{Real::from_bits(0x11111111), Real::from_bits(0x22222222)}, Real::from_bits(0x33333333)};
  nf::noise_circle(NFopt, r, GAopt, NFcir, c.Gcir, c.radius);
  return c;
}

Real shown_magnitude(Complex z) {
  return nf::real_sqrt(nf::real_add(nf::real_mul(z.re, z.re), nf::real_mul(z.im, z.im)));
}
// Dividing by kRAD turns the radians of atan2 into degrees.
Real shown_angle(Complex z) {
  return nf::real_div(nf::real_atan2(z.im, z.re), nf::kRAD);
}

// With NFcir equal to NFopt the closed form has n = 0, so the centre is g / 1 and the radius 0.
// The centre is therefore compared bit for bit, without a tolerance.
TEST(NoiseCircle, AtTheMinimumTheCircleIsTheOptimumPoint) {
  const Complex optima[] = {
      {R("0.3793913"), R("0.3793908")}, {R("-0.2"), R("0.6")}, {R("0.05"), R("-0.01")}};
  for (const Complex& GAopt : optima) {
    const Real NFopt = R("1.7388");
    const Circle c = circle(NFopt, R("0.19704"), GAopt, NFopt);
    EXPECT_EQ(c.Gcir.re.bits, GAopt.re.bits);
    EXPECT_EQ(c.Gcir.im.bits, GAopt.im.bits);
    EXPECT_TRUE(c.radius.is_zero());
  }
}

// By the closed form n is about 1.005, so the centre's magnitude is .5365 / 2.005 = .268 and the
// radius .6552. The fields are 8 wide and carry no zero before the decimal point.
TEST(NoiseCircle, WorkedExample) {
  const Circle c =
      circle(R("1.7388"), R("0.19704"), Complex{R("0.3793913"), R("0.3793908")}, R("2.74"));
  EXPECT_EQ(nf::testing::fixed_field(shown_magnitude(c.Gcir), 8, 3), "    .268");
  EXPECT_EQ(nf::testing::fixed_field(shown_angle(c.Gcir), 8, 3), "  45.000");
  EXPECT_EQ(nf::testing::fixed_field(c.radius, 8, 4), "   .6552");
}

TEST(NoiseCircle, AgreesWithTheClosedFormInDouble) {
  struct Case {
    const char* NFopt;
    const char* r;
    const char* re;
    const char* im;
    const char* NFcir;
  };
  const Case cases[] = {
      {"1.7388", "0.19704", "0.3793913", "0.3793908", "2.74"},
      {"0.5", "0.08", "0.6", "-0.3", "0.9"},
      {"3.0", "1.2", "-0.1", "0.05", "6.5"},
      {"1.0", "0.3", "0.0", "0.7", "1.01"},
  };
  for (const Case& k : cases) {
    const Real NFopt = R(k.NFopt);
    const Real r = R(k.r);
    const Complex GAopt{R(k.re), R(k.im)};
    const Real NFcir = R(k.NFcir);
    const Circle c = circle(NFopt, r, GAopt, NFcir);

    // The formula needs noise factors as plain power ratios, so the decibel figures are converted
    // first.
    const double fmin = std::pow(10.0, nf::testing::to_double(NFopt) / 10.0);
    const double fi = std::pow(10.0, nf::testing::to_double(NFcir) / 10.0);
    const nf::testing::CDouble g = nf::testing::to_cdouble(GAopt);
    // std::norm is the squared magnitude, so no further squaring is needed here or in the radius.
    const double n = (fi - fmin) * std::norm(1.0 + g) / (4.0 * nf::testing::to_double(r));
    const nf::testing::CDouble centre = g / (1.0 + n);
    const double radius = std::sqrt(n * n + n * (1.0 - std::norm(g))) / (1.0 + n);
    EXPECT_NEAR(nf::testing::to_double(c.Gcir.re), centre.real(), 2e-6) << k.NFcir;
    EXPECT_NEAR(nf::testing::to_double(c.Gcir.im), centre.imag(), 2e-6) << k.NFcir;
    EXPECT_NEAR(nf::testing::to_double(c.radius), radius, 2e-6) << k.NFcir;
  }
}

TEST(NoiseCircle, ZeroOptimumGivesAZeroCentre) {
  const Real NFopt = R("1.2");
  const Real r = R("0.25");
  for (const char* NFcir : {"1.2", "1.5", "3.0", "10.0"}) {
    const Circle c = circle(NFopt, r, Complex{nf::kZero, nf::kZero}, R(NFcir));
    EXPECT_TRUE(c.Gcir.re.is_zero()) << NFcir;
    EXPECT_TRUE(c.Gcir.im.is_zero()) << NFcir;
    const double fmin = std::pow(10.0, nf::testing::to_double(NFopt) / 10.0);
    const double fi = std::pow(10.0, nf::testing::to_double(R(NFcir)) / 10.0);
    // With a zero optimum |1 + g|² is 1 and drops out; 0.25 repeats r and must change with it. For
    // NFcir 3.0, n is about .677 and the radius about .635.
    const double n = (fi - fmin) / (4.0 * 0.25);
    EXPECT_NEAR(nf::testing::to_double(c.radius), std::sqrt(n * n + n) / (1.0 + n), 2e-6) << NFcir;
  }
}

TEST(NoiseCircle, ALargerNoiseFigureMovesTheCentreInAndWidensTheCircle) {
  const Real NFopt = R("1.7388");
  const Real r = R("0.19704");
  const Complex GAopt{R("0.3793913"), R("0.3793908")};
  // Starting values that the first circle passes whatever its size. The noise figures must stay in
  // ascending order, as each circle is compared with the one before it.
  double last_magnitude = 1.0;
  double last_radius = -1.0;
  for (const char* NFcir : {"1.8", "2.5", "4.0", "8.0", "20.0"}) {
    const Circle c = circle(NFopt, r, GAopt, R(NFcir));
    const double magnitude = std::abs(nf::testing::to_cdouble(c.Gcir));
    const double radius = nf::testing::to_double(c.radius);
    EXPECT_LT(magnitude, last_magnitude) << NFcir;
    EXPECT_GT(radius, last_radius) << NFcir;
    EXPECT_LT(radius, 1.0) << NFcir;
    last_magnitude = magnitude;
    last_radius = radius;
  }
}

TEST(NoiseCircle, ArithmeticFailures) {
  struct Case {
    const char* what;
    const char* NFopt;
    const char* r;
    const char* re;
    const char* im;
    const char* NFcir;
    std::uint16_t code;
  };
  // In the second case n is 0, yet a point with |GAopt| = 1 must still fail. In the last, n is
  // about -.0063, which makes n * n + n * (1 - |g|²) about -.0054, a negative number under the
  // root.
  const Case cases[] = {
      {"|GAopt| = 1", "1.0", "0.2", "0.0", "1.0", "2.0", 2100},
      {"|GAopt| = 1, NFcir = NFopt", "1.0", "0.2", "-1.0", "0.0", "1.0", 2100},
      {"r = 0", "1.0", "0.0", "0.3", "0.2", "2.0", 2100},
      {"NFcir just below NFopt", "1.0", "0.2", "0.3", "0.2", "0.99", 2104},
  };
  for (const Case& k : cases) {
    try {
      const Circle c = circle(R(k.NFopt), R(k.r), Complex{R(k.re), R(k.im)}, R(k.NFcir));
      // Reached only when nothing was thrown; the failure is recorded and the remaining cases
      // still run.
      ADD_FAILURE() << k.what << ": no failure, radius " << nf::testing::to_double(c.radius);
    } catch (const nf::RunFailure& failure) {
      EXPECT_EQ(code_of(failure), k.code) << k.what;
    }
  }
}

}  // namespace
