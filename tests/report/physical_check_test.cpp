// The physical check of fitted noise parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>

#include "report/computing/physical_check_text.h"
#include "report/computing/report.h"

namespace nf::report {
namespace {

// Runs check_physical on hand-picked parameter sets and compares its four flags, its violation
// count, its invariant N and its ratio with expected values. A second group of expectations takes
// the PhysicalCheck it returns and follows it into text: the names of failed conditions, the
// summary, the single word and the table rows. Those texts are tested with the margin states
// overwritten by hand, so each wording can be reached without finding parameters that produce it.
struct CheckCase {
  const char* name;
  double nfmin_db;
  double r;
  double gopt_mag;
  double gopt_deg;
  bool fmin_ok, r_ok, gamma_ok, bound_ok;
};

// The bound Fmin - 1 <= 4N moves with the other conditions, since N = r (1 - |G|^2) / |1 + G|^2. A
// zero or negative r, or an optimum on or beyond the rim, leaves no positive N, so the bound fails
// too while Fmin is above 1. With everything wrong, the two negative factors cancel: N = -0.2 *
// -0.44 / 4.84 = 0.018, and Fmin - 1 = -0.21 lies below 4N, so the bound holds.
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
    // Each negated flag counts as 0 or 1, so the sum is the number of conditions expected to fail.
    const int expected_violations = !c.fmin_ok + !c.r_ok + !c.gamma_ok + !c.bound_ok;
    EXPECT_EQ(check.violations(), expected_violations) << c.name;
  }
}

TEST(PhysicalCheck, RatioOfTheInvariant) {
  // GaAs FET above: N = r (1 - |G|^2) / |1 + G|^2 by hand.
  constexpr double kPi = 3.14159265358979323846;
  const std::complex<double> g = std::polar(0.45, 60.0 * kPi / 180.0);
  // 0.80 dB as a plain ratio, 10^(0.80 / 10) = 1.2023.
  const double fmin = std::pow(10.0, 0.08);
  const PhysicalCheck check = check_physical(fmin, 0.12, g);
  const double n = 0.12 * (1.0 - 0.45 * 0.45) / std::norm(1.0 + g);
  EXPECT_NEAR(check.invariant, n, 1e-15);
  // Here N = 0.0957 / 1.6525 = 0.0579, so the ratio is 0.2316 / 0.2023 = 1.15; a ratio of at least
  // 1 means the bound holds when Fmin is above 1.
  EXPECT_NEAR(check.ratio, 4.0 * n / (fmin - 1.0), 1e-12);
  EXPECT_GT(check.ratio, 1.0);
  EXPECT_LT(check.ratio, 2.0);
  // At Fmin = 1 the ratio is undefined, and the bound holds.
  const PhysicalCheck noiseless = check_physical(1.0, 0.12, g);
  EXPECT_TRUE(std::isnan(noiseless.ratio));
  EXPECT_TRUE(noiseless.bound_ok);
}

// The words of the check, the same wherever it is said: the table's heading
// and rows, a sweep's column, the names of the JSON and of --strict.
TEST(PhysicalCheck, InWordsFromOnePlace) {
  // The states stand in the order of kConditionNames, the bound last.
  struct WordsCase {
    ConditionState states[4];
    const char* summary;
    const char* word;
    const char* violated;
    const char* not_significant;
  };
  using S = ConditionState;
  const WordsCase cases[] = {
      {{S::ok, S::ok, S::ok, S::ok}, "passed", "passed", "", ""},
      {{S::ok, S::not_significant, S::ok, S::ok},
       "passed (1 failed within 3 standard uncertainties: not significant)",
       "passed",
       "",
       "r > 0"},
      {{S::violated, S::ok, S::violated, S::not_significant},
       "2 violated (1 failed within 3 standard uncertainties: not significant)",
       "VIOLATED",
       "Fmin >= 1, |GAopt| < 1",
       "Fmin - 1 <= 4N"},
  };
  // What the values fail however little, whatever their uncertainties.
  EXPECT_EQ(failed_condition_names(check_physical(1.2, 0.1, {0.3, 0.1})), "");
  // The bound is not named: r and 1 - |G|^2 are both negative, so N is positive while Fmin - 1 is
  // -0.1.
  EXPECT_EQ(failed_condition_names(check_physical(0.9, -0.1, {1.2, 0.0})),
            "Fmin >= 1, r > 0, |GAopt| < 1");
  EXPECT_EQ(failed_condition_names(check_physical(3.0, 0.01, {0.5, 0.0})), "Fmin - 1 <= 4N");
  for (const WordsCase& c : cases) {
    PhysicalCheck check = check_physical(1.2, 0.1, {0.3, 0.1});
    for (int i = 0; i < 4; ++i) {
      check.margins[i].state = c.states[i];
      // A sigma of zero marks the bound's uncertainty as unknown, which its row must say when the
      // state is not ok.
      check.margins[i].sigma = i == 3 ? 0.0 : 0.5;
    }
    EXPECT_EQ(check_summary(check), c.summary);
    EXPECT_EQ(std::string(check_word(check)), c.word);
    // A condition that fails without significance still counts as passed.
    EXPECT_EQ(check.passed(), std::string(c.word) == "passed");
    EXPECT_EQ(joined_condition_names(check, S::violated), c.violated);
    EXPECT_EQ(joined_condition_names(check, S::not_significant), c.not_significant);
    const std::string rows = check_rows(check);
    for (int i = 0; i < 4; ++i) {
      const std::string row = std::string("    ") + kConditionNames[i];
      const std::size_t at = rows.find(row);
      // Stops here if the name is missing, because the offset below needs a valid position.
      ASSERT_NE(at, std::string::npos) << rows;
      // The state in its column, 18 characters after the name's start.
      EXPECT_EQ(rows.compare(at + 4 + 18, std::strlen(condition_state_word(c.states[i])),
                             condition_state_word(c.states[i])),
                0)
          << rows;
    }
    if (c.states[3] != S::ok) {
      EXPECT_NE(rows.find("its uncertainty not known"), std::string::npos) << rows;
    }
  }
}

}  // namespace
}  // namespace nf::report
