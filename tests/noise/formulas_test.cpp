/*
 * Checks the three noise formulas and the degree factor in single precision, from the bottom up:
 * the factor, then polar_to_complex, which needs it, then noise_figure_at and redefined_gradient,
 * which take the complex values it yields. Expected values come from double-precision arithmetic
 * or from the noise model, fed with the already rounded single values. The last two formulas are
 * inverse to each other: one predicts a noise figure from r, the other recovers r from a measured
 * noise figure. Refused input surfaces as a RunFailure, whose number the tests compare.
 */
#include "noise/formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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

TEST(DegreesToRadians, IsTheSinglePrecisionQuotientOf314159And180) {
  const Real rad = nf::kRAD;
  EXPECT_EQ(rad.bits, nf::real_div(R("3.14159"), R("180.0")).bits);
  EXPECT_EQ(nf::kRAD.bits, rad.bits);
  // 3.14159 is not pi: the factor is a little below pi/180.
  EXPECT_LT(nf::testing::to_double(rad), 3.14159265358979 / 180.0);
  // Neighbouring single values near 0.01745 lie about 1.9e-9 apart, so this bound allows fewer
  // than three such steps.
  EXPECT_NEAR(nf::testing::to_double(rad), 3.14159 / 180.0, 5e-9);
}

// The magnitude multiplies both parts, so the angle drops out, even at 7200 degrees, which is
// twenty whole turns.
TEST(PolarToComplex, ZeroMagnitudeGivesZeroAtEveryAngle) {
  const Real rad = nf::kRAD;
  for (const char* angle : {"0", "45", "90", "-135", "180", "359.9", "7200"}) {
    const Complex z = nf::polar_to_complex(nf::kZero, R(angle), rad);
    EXPECT_TRUE(z.re.is_zero()) << angle;
    EXPECT_TRUE(z.im.is_zero()) << angle;
  }
}

TEST(PolarToComplex, UnitMagnitudeAtNinetyDegreesIsNotExactlyImaginary) {
  const Complex z = nf::polar_to_complex(nf::kOne, R("90"), nf::kRAD);
  EXPECT_FALSE(z.re.is_zero());
  // The shortfall of the factor leaves 90 degrees about 1.3e-6 radians below a true quarter turn,
  // and the cosine is about that size.
  EXPECT_LT(std::fabs(nf::testing::to_double(z.re)), 1e-5);
  // cos(3.14159/2) is positive: the factor falls short of pi/180.
  EXPECT_GT(nf::testing::to_double(z.re), 0.0);
  EXPECT_NEAR(nf::testing::to_double(z.im), 1.0, 1e-7);
}

TEST(PolarToComplex, MatchesMagnitudeTimesCosineAndSine) {
  const Real rad = nf::kRAD;
  struct Case {
    const char* m;
    const char* a;
  };
  const Case cases[] = {{"0.5", "45"}, {"0.3", "-120"},   {"0.8", "200"},
                        {"1.0", "0"},  {"0.25", "720.5"}, {"2.0", "-359"}};
  for (const Case& c : cases) {
    const Complex z = nf::polar_to_complex(R(c.m), R(c.a), rad);
    // Uses the rounded angle and the program's own factor, so the gap between that factor and
    // pi/180 does not count as an error.
    const double t = nf::testing::to_double(R(c.a)) * nf::testing::to_double(rad);
    const double m = nf::testing::to_double(R(c.m));
    // Rounding the product of angle and factor gives an error in proportion to t, so the bound
    // grows with it: 720.5 degrees is t = 12.58, which allows about 5.4e-6.
    EXPECT_NEAR(nf::testing::to_double(z.re), m * std::cos(t), 4e-7 * (1.0 + std::fabs(t))) << c.a;
    EXPECT_NEAR(nf::testing::to_double(z.im), m * std::sin(t), 4e-7 * (1.0 + std::fabs(t))) << c.a;
  }
  // Angle 0 is exact: (m * 1, m * 0).
  const Complex z = nf::polar_to_complex(R("0.7"), nf::kZero, rad);
  EXPECT_EQ(z.re.bits, R("0.7").bits);
  EXPECT_TRUE(z.im.is_zero());
}

TEST(NoiseFigureAt, TheOptimumGivesTheMinimum) {
  const Complex optima[] = {
      {R("0.3793913"), R("0.3793908")}, {R("-0.4"), R("0.1")}, {nf::kZero, nf::kZero}};
  for (const Complex& GAopt : optima) {
    for (const char* NFopt : {"0.35", "1.74", "2.9"}) {
      // With Gamma equal to GAopt the term holding r vanishes, leaving only the way from dB to a
      // noise factor and back, hence the tight bound.
      const Real nf_at = nf::noise_figure_at(GAopt, R(NFopt), GAopt, R("0.2"));
      EXPECT_NEAR(nf::testing::to_double(nf_at), nf::testing::to_double(R(NFopt)), 2e-6) << NFopt;
    }
  }
}

TEST(NoiseFigureAt, AgreesWithTheNoiseModel) {
  const Real rad = nf::kRAD;
  struct Case {
    const char* NFopt;
    const char* r;
    const char* opt_mag;
    const char* opt_ang;
    const char* mag;
    const char* ang;
  };
  const Case cases[] = {
      {"1.74", "0.197", "0.537", "45", "0.0", "0"},  // |Gamma| = 0
      {"1.74", "0.197", "0.537", "45", "0.3", "90"},
      {"0.6", "0.08", "0.7", "120", "0.5", "-60"},
      {"2.5", "1.1", "0.1", "-30", "0.9", "10"},
  };
  for (const Case& c : cases) {
    const Complex GAopt = nf::polar_to_complex(R(c.opt_mag), R(c.opt_ang), rad);
    const Complex Gamma = nf::polar_to_complex(R(c.mag), R(c.ang), rad);
    const Real nf_at = nf::noise_figure_at(Gamma, R(c.NFopt), GAopt, R(c.r));
    const double expected = nf::testing::model_noise_figure_db(
        nf::testing::to_double(R(c.NFopt)), nf::testing::to_double(R(c.r)),
        nf::testing::to_cdouble(GAopt), nf::testing::to_cdouble(Gamma));
    EXPECT_NEAR(nf::testing::to_double(nf_at), expected, 1e-5 * (1.0 + std::fabs(expected)))
        << c.mag << " at " << c.ang;
  }
}

TEST(NoiseFigureAt, Failures) {
  const Complex GAopt{R("0.3"), R("0.3")};
  struct Case {
    const char* what;
    Complex Gamma;
    const char* r;
    std::uint16_t code;
  };
  // On the unit circle 1 - |Gamma|^2 is zero and divides. The other two reach the logarithm with a
  // negative F: 1.259 - 40 * 0.18 / 1.78 is about -2.79, and 1.259 + 2 * 1.53 / (-1.25 * 1.78) is
  // about -0.12.
  const Case cases[] = {
      {"|Gamma| = 1 at angle 0", Complex{nf::kOne, nf::kZero}, "0.2", 2100},
      {"|Gamma| = 1 at angle 90", Complex{nf::kZero, nf::kOne}, "0.2", 2100},
      {"negative r: F below zero", Complex{nf::kZero, nf::kZero}, "-10.0", 2105},
      {"|Gamma| > 1: F below zero", Complex{R("1.5"), nf::kZero}, "0.5", 2105},
  };
  for (const Case& c : cases) {
    try {
      const Real value = nf::noise_figure_at(c.Gamma, R("1.0"), GAopt, R(c.r));
      ADD_FAILURE() << c.what << ": no failure, Nf " << nf::testing::to_double(value);
    } catch (const nf::RunFailure& failure) {
      EXPECT_EQ(code_of(failure), c.code) << c.what;
    }
  }
}

TEST(RedefinedGradient, RecoversTheGradientOfTheModel) {
  const Real rad = nf::kRAD;
  const Complex GAopt = nf::polar_to_complex(R("0.5"), R("45"), rad);
  const Complex Gs1 = nf::polar_to_complex(R("0.3"), R("-100"), rad);
  const double r = 0.2;
  // The measurement is generated with a known r, so the formula must return that r from this
  // single point.
  const double nfdb1 = nf::testing::model_noise_figure_db(1.76, r, nf::testing::to_cdouble(GAopt),
                                                          nf::testing::to_cdouble(Gs1));
  const Real value = nf::redefined_gradient(nf::testing::real_from_decimal(1.76), GAopt,
                                            nf::testing::real_from_decimal(nfdb1), Gs1);
  EXPECT_NEAR(nf::testing::to_double(value), r, 2e-5);
}

TEST(RedefinedGradient, MinimumAtTheFirstMeasurementGivesZero) {
  const Complex GAopt{R("0.38"), R("0.38")};
  const Complex Gs1{R("0.3"), nf::kZero};
  // Equal texts give equal bits, so the difference of the noise factors is exactly zero, while
  // GAopt and Gs1 differ and keep the divisor nonzero.
  const Real value = nf::redefined_gradient(R("2.05"), GAopt, R("2.05"), Gs1);
  EXPECT_TRUE(value.is_zero());
  // A re-measured minimum above the first measurement gives a negative r.
  EXPECT_LT(nf::testing::to_double(nf::redefined_gradient(R("2.2"), GAopt, R("2.05"), Gs1)), 0.0);
}

TEST(RedefinedGradient, OptimumAtTheFirstSourceDividesByZero) {
  const Complex Gs1{R("0.3"), R("0.1")};
  try {
    // Gs1 serves as both optimum and source, so their distance is exactly zero; the noise figures
    // differ, so this is a nonzero value divided by zero.
    const Real value = nf::redefined_gradient(R("1.5"), Gs1, R("2.05"), Gs1);
    ADD_FAILURE() << "no failure, r " << nf::testing::to_double(value);
  } catch (const nf::RunFailure& failure) {
    EXPECT_EQ(code_of(failure), 2100);
  }
}

}  // namespace
