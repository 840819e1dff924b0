#include "noise/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "noise/formulas.h"
#include "noise/polar.h"
#include "noise/solver.h"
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

struct Measurement {
  const char* magnitude;
  const char* angle;
  const char* nfdb;
};

struct Data {
  Real Nfdb[4];
  Complex Gs[4];
};

Data load(const Measurement (&m)[4]) {
  Data d;
  const Real rad = nf::kRAD;
  for (int i = 0; i < 4; ++i) {
    d.Gs[i] = nf::polar_to_complex(R(m[i].magnitude), R(m[i].angle), rad);
    d.Nfdb[i] = R(m[i].nfdb);
  }
  return d;
}

struct Result {
  Real NFopt = Real::from_bits(0x12345678);
  Real r = Real::from_bits(0x23456789);
  Complex GAopt{Real::from_bits(0x3456789A), Real::from_bits(0x456789AB)};
  std::int32_t ix = 77;
};

// The results are taken into the caller's record only when the fit
// converged, as the dialogue does.
void run_fit(const Data& d, std::int32_t max_iterations, nf::SolverMessages& messages,
             Result& res) {
  const nf::FitResult result = nf::fit_noise_parameters(d.Nfdb, d.Gs, max_iterations, messages);
  res.ix = static_cast<std::int32_t>(result.outcome);
  if (result.outcome != nf::FitOutcome::converged) return;
  res.NFopt = result.NFopt;
  res.r = result.r;
  res.GAopt = result.GAopt;
}

Result fit(const Data& d, std::int32_t max_iterations, nf::SolverMessages& messages) {
  Result res;
  run_fit(d, max_iterations, messages, res);
  return res;
}

void expect_untouched(const Result& res) {
  const Result fresh;
  EXPECT_EQ(res.NFopt.bits, fresh.NFopt.bits);
  EXPECT_EQ(res.r.bits, fresh.r.bits);
  EXPECT_EQ(res.GAopt.re.bits, fresh.GAopt.re.bits);
  EXPECT_EQ(res.GAopt.im.bits, fresh.GAopt.im.bits);
}

// GAopt as the dialogue shows it: magnitude sqrt(x*x + y*y), angle
// atan2(y, x) / RAD.
Real shown_magnitude(Complex z) {
  return nf::real_sqrt(nf::real_add(nf::real_mul(z.re, z.re), nf::real_mul(z.im, z.im)));
}
Real shown_angle(Complex z) {
  return nf::real_div(nf::real_atan2(z.im, z.re), nf::kRAD);
}

// The linear estimate and the first Newton correction, recomputed from the
// rows of the two systems and the solver: premise checks for data sets that
// sit exactly on a boundary of the fit.
struct FirstStep {
  Real gopt2;
  Real fmin, r, gopt, bopt;  // the estimate the first correction starts from
  Real correction[4];
  std::int32_t correction_status = -1;
};

FirstStep first_step(const Data& d) {
  using nf::real_add, nf::real_sub, nf::real_mul, nf::real_div;
  FirstStep step{};
  Real g[4], b[4], F[4];
  Real c1[4], c2[4], c3[4], c4[4], rhs[4];
  for (int i = 0; i < 4; ++i) {
    const Complex y =
        nf::complex_div(real_add(nf::kOne, d.Gs[i].re), real_add(nf::kZero, d.Gs[i].im),
                        real_sub(nf::kOne, d.Gs[i].re), real_sub(nf::kZero, d.Gs[i].im));
    g[i] = y.re;
    b[i] = y.im;
    F[i] = nf::real_pow(nf::kTen, real_div(d.Nfdb[i], nf::kTen));
    c1[i] = nf::kOne;
    c2[i] = real_div(nf::kOne, g[i]);
    c3[i] = real_div(real_add(real_mul(g[i], g[i]), real_mul(b[i], b[i])), g[i]);
    c4[i] = nf::real_neg(real_mul(real_div(b[i], g[i]), nf::kTwo));
    rhs[i] = F[i];
  }
  nf::CollectedSolverMessages messages;
  EXPECT_EQ(nf::solve_4x4(c1, c2, c3, c4, rhs, messages), nf::SolveStatus::solved);
  step.r = rhs[2];
  step.bopt = real_div(rhs[3], step.r);
  step.gopt2 = real_sub(real_div(rhs[1], step.r), real_mul(step.bopt, step.bopt));
  if (nf::real_compare(step.gopt2, nf::kZero) < 0) {
    return step;
  }
  step.gopt = nf::real_sqrt(step.gopt2);
  step.fmin = real_add(real_mul(real_mul(nf::kTwo, step.r), step.gopt), rhs[0]);
  for (int i = 0; i < 4; ++i) {
    const Real dg = real_sub(g[i], step.gopt);
    const Real db = real_sub(b[i], step.bopt);
    c1[i] = nf::real_neg(real_div(nf::kOne, step.r));
    c2[i] = real_div(real_sub(step.fmin, F[i]), real_mul(step.r, step.r));
    c3[i] = real_div(real_mul(dg, nf::kTwo), g[i]);
    c4[i] = real_div(real_mul(db, nf::kTwo), g[i]);
    rhs[i] = real_add(real_div(real_sub(step.fmin, F[i]), step.r),
                      real_div(real_add(real_mul(dg, dg), real_mul(db, db)), g[i]));
  }
  step.correction_status = static_cast<std::int32_t>(nf::solve_4x4(c1, c2, c3, c4, rhs, messages));
  for (int i = 0; i < 4; ++i) step.correction[i] = rhs[i];
  return step;
}

Real largest_correction(const FirstStep& step) {
  Real largest = nf::kZero;
  for (const Real c : step.correction) largest = nf::real_max(largest, nf::real_abs(c));
  return largest;
}

class Fit : public ::testing::Test {
 protected:
  void expect_zero_diagonal_message() const {
    EXPECT_EQ(messages_.count, 1);
    EXPECT_EQ(messages_.last, nf::SolverMessage::zero_diagonal);
  }
  nf::CollectedSolverMessages messages_;
};

// A device of minimum noise factor 1.5, r = 0.2 and optimum 0.5 at 45
// degrees, measured at four sources and rounded to the digits of a file.
constexpr Measurement kWorkedExample[4] = {{"0.000", "0.00", "2.05"},
                                           {"0.300", "0.00", "1.92"},
                                           {"0.300", "90.00", "1.92"},
                                           {"0.500", "180.00", "2.93"}};

TEST_F(Fit, WorkedExampleConvergesAtTheFirstCorrection) {
  const Data d = load(kWorkedExample);
  const Result res = fit(d, 10, messages_);
  ASSERT_EQ(res.ix, 0);
  EXPECT_EQ(nf::testing::fixed_field(res.r, 9, 3), "     .197");
  EXPECT_EQ(nf::testing::fixed_field(res.NFopt, 6, 2), "  1.74");
  EXPECT_EQ(nf::testing::fixed_field(shown_magnitude(res.GAopt), 8, 3), "    .537");
  EXPECT_EQ(nf::testing::fixed_field(shown_angle(res.GAopt), 8, 3), "  45.000");
  EXPECT_EQ(messages_.count, 0);

  // With room for a single correction step the fit still converges, with the
  // same bits: the first correction solve already met the threshold and its
  // correction was not applied (two solves in all).
  const Result one_step = fit(d, 1, messages_);
  ASSERT_EQ(one_step.ix, 0);
  EXPECT_EQ(one_step.NFopt.bits, res.NFopt.bits);
  EXPECT_EQ(one_step.r.bits, res.r.bits);
  EXPECT_EQ(one_step.GAopt.re.bits, res.GAopt.re.bits);
  EXPECT_EQ(one_step.GAopt.im.bits, res.GAopt.im.bits);
}

TEST_F(Fit, TwoIdenticalMeasurementsMakeTheSystemSingular) {
  const Measurement m[4] = {{"0.000", "0.00", "2.05"},
                            {"0.300", "0.00", "1.92"},
                            {"0.300", "0.00", "1.92"},
                            {"0.500", "180.00", "2.93"}};
  const Result res = fit(load(m), 10, messages_);
  EXPECT_EQ(res.ix, 1);
  expect_untouched(res);
  expect_zero_diagonal_message();
}

TEST_F(Fit, NoRealOptimumGivesMinusThreeWithoutAnyCorrection) {
  // Linear-form unknowns with x2/x3 < (x4/x3)^2: x1 = 3, x2 = 0.5, x3 = 1,
  // x4 = 1, i.e. F = 3 + 0.5/g + (g^2 + b^2)/g - 2b/g.
  const Real rad = nf::kRAD;
  const char* const magnitude[4] = {"0.0", "0.3", "0.3", "0.5"};
  const char* const angle[4] = {"0.0", "0.0", "90.0", "180.0"};
  Data d;
  for (int i = 0; i < 4; ++i) {
    d.Gs[i] = nf::polar_to_complex(R(magnitude[i]), R(angle[i]), rad);
    const nf::testing::CDouble gs = nf::testing::to_cdouble(d.Gs[i]);
    const nf::testing::CDouble y = (1.0 - gs) / (1.0 + gs);
    const double g = y.real();
    const double b = y.imag();
    const double F = 3.0 + 0.5 / g + (g * g + b * b) / g - 2.0 * b / g;
    d.Nfdb[i] = nf::testing::real_from_decimal(10.0 * std::log10(F));
  }
  ASSERT_LT(nf::testing::to_double(first_step(d).gopt2), 0.0);
  // Going on would take the square root of the negative gopt^2 and end the
  // run (2104); no correction step is run at all, whatever the limit.
  for (const std::int32_t limit : {10, 1, 0}) {
    Result res;
    ASSERT_NO_THROW(run_fit(d, limit, messages_, res));
    EXPECT_EQ(res.ix, -3) << "max_iterations " << limit;
    expect_untouched(res);
  }
  EXPECT_EQ(messages_.count, 0);
}

TEST_F(Fit, NoCorrectionStepAllowedMeansNoConvergence) {
  const Data d = load(kWorkedExample);
  for (const std::int32_t limit : {0, -1, -2147483647 - 1}) {
    const Result res = fit(d, limit, messages_);
    EXPECT_EQ(res.ix, 3) << "max_iterations " << limit;
    expect_untouched(res);
  }
  EXPECT_EQ(messages_.count, 0);
}

TEST_F(Fit, ArithmeticFailuresEndTheFit) {
  struct Case {
    const char* what;
    Measurement m[4];
    nf::RuntimeOp op;
  };
  const Case cases[] = {
      // Gs = 1 + j0: g = 0 and 1/g divides by zero.
      {"Gs = 1",
       {{"0.0", "0.0", "2.0"},
        {"1.0", "0.0", "2.1"},
        {"0.3", "90.0", "1.9"},
        {"0.5", "180.0", "2.9"}},
       nf::RuntimeOp::real_div},
      // Gs = -1 + j0: the admittance divides by 1 + Gs = 0.
      {"Gs = -1",
       {{"0.0", "0.0", "2.0"},
        {"0.3", "0.0", "2.1"},
        {"0.3", "90.0", "1.9"},
        {"-1.0", "0.0", "2.9"}},
       nf::RuntimeOp::complex_div},
      // Four equal noise figures: r = x3 = 0 and x4 / r divides by zero.
      {"equal noise figures",
       {{"0.0", "0.0", "2.0"},
        {"0.3", "0.0", "2.0"},
        {"0.3", "90.0", "2.0"},
        {"0.5", "180.0", "2.0"}},
       nf::RuntimeOp::real_div},
  };
  for (const Case& c : cases) {
    const Data d = load(c.m);
    Result res;
    try {
      run_fit(d, 10, messages_, res);
      ADD_FAILURE() << c.what << ": no failure, ix " << res.ix;
    } catch (const nf::RunFailure& failure) {
      EXPECT_EQ(code_of(failure), 2100) << c.what;
      EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(c.op)) << c.what;
    }
    expect_untouched(res);
  }
  EXPECT_EQ(messages_.count, 0);
}

TEST_F(Fit, ExactlyZeroGopt2IsAcceptedAndTheIterationRuns) {
  // An optimum on the unit circle (GAopt = j, gopt = 0), its noise figures
  // nudged by a few units in the last place until the linear estimate gives
  // gopt^2 = 0 exactly. The estimate is accepted (not -3): gopt = 0 and the
  // first correction system is built, where c3 = (g - 0) 2 / g = 2 in every
  // row, a multiple of c1 = -1/r, so that solve finds a zero diagonal.
  const Measurement m[4] = {{"0.000", "0.00", "2.58287001"},
                            {"0.300", "0.00", "2.76842642"},
                            {"0.300", "90.00", "2.11633706"},
                            {"0.500", "180.00", "3.17896867"}};
  const Data d = load(m);
  const Result res = fit(d, 10, messages_);
  EXPECT_EQ(res.ix, 1);
  expect_untouched(res);
  expect_zero_diagonal_message();

  const FirstStep step = first_step(d);
  EXPECT_EQ(step.gopt2.bits, 0u);
  EXPECT_EQ(step.correction_status, 1);
}

TEST_F(Fit, ACorrectionExactlyAtTheThresholdCountsAsConverged) {
  // Noisy devices near 30 dB whose first correction has its largest
  // component exactly at the threshold, or one unit in the last place above
  // it (found by searching last-place changes of the noise figures). With
  // room for one step only, the first converges and reports the estimate
  // without that correction; the second applies it and runs out of steps.
  struct Case {
    std::uint32_t nfdb_bits[4];
    std::uint32_t largest_above_threshold;  // in units in the last place
    std::int32_t ix;
  };
  const Case cases[] = {
      {{0x41eee42bu, 0x41eefabau, 0x41eee993u, 0x41eee9ccu}, 0, 0},
      {{0x42018a15u, 0x42018a92u, 0x42018b62u, 0x42018d7au}, 1, 3},
  };
  const Real rad = nf::kRAD;
  const char* const magnitude[4] = {"0", "0.5", "0.5", "0.5"};
  const char* const angle[4] = {"0", "0", "120", "-120"};
  for (const Case& c : cases) {
    Data d;
    for (int i = 0; i < 4; ++i) {
      d.Gs[i] = nf::polar_to_complex(R(magnitude[i]), R(angle[i]), rad);
      d.Nfdb[i] = Real::from_bits(c.nfdb_bits[i]);
    }
    const FirstStep step = first_step(d);
    ASSERT_EQ(step.correction_status, 0);
    ASSERT_EQ(largest_correction(step).bits, R("5.0e-5").bits + c.largest_above_threshold);

    const Result res = fit(d, 1, messages_);
    ASSERT_EQ(res.ix, c.ix);
    if (c.ix != 0) {
      expect_untouched(res);
      continue;
    }
    EXPECT_EQ(res.NFopt.bits, nf::real_mul(nf::real_log10(step.fmin), nf::kTen).bits);
    EXPECT_EQ(res.r.bits, step.r.bits);
    const Complex expected =
        nf::complex_div(nf::real_add(step.gopt, nf::kOne), nf::real_add(step.bopt, nf::kZero),
                        nf::real_sub(nf::kOne, step.gopt), nf::real_sub(nf::kZero, step.bopt));
    EXPECT_EQ(res.GAopt.re.bits, expected.re.bits);
    EXPECT_EQ(res.GAopt.im.bits, expected.im.bits);
  }
  EXPECT_EQ(messages_.count, 0);
}

}  // namespace
