// The chi-square test of a fit's residuals: the survival function against
// exact closed forms and against scipy, the p-values of clean data uniform,
// and the real noisefit-report on noise factors written where dB belong.
#include "report/computing/goodness_of_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pattern_points.h"
#include "report/computing/noise_forms.h"
#include "report/vocabulary/normal_deviates.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "support/optional_tools.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::TempDir;

// Q(k/2, x/2) for even k: e^-y sum_{i < k/2} y^i / i!, y = x/2.
double even_closed_form(double x, int dof) {
  const double y = 0.5 * x;
  double term = 1.0;
  double sum = 1.0;
  for (int i = 1; i < dof / 2; ++i) {
    term *= y / i;
    sum += term;
  }
  return std::exp(-y) * sum;
}

// Q(k/2, x/2) for odd k: erfc(sqrt(y)) for k = 1, then
// Q(a + 1, y) = Q(a, y) + y^a e^-y / Gamma(a + 1).
double odd_closed_form(double x, int dof) {
  const double y = 0.5 * x;
  double q = std::erfc(std::sqrt(y));
  double term = std::sqrt(y) * std::exp(-y) / std::tgamma(1.5);  // a = 1/2
  for (int k = 1; k < dof; k += 2) {
    q += term;
    const double a = 0.5 * k + 1.0;
    term *= y / a;
  }
  return q;
}

TEST(ChiSquareSurvival, MatchesTheClosedFormsOfEveryDegreeUpToFifty) {
  for (int dof = 1; dof <= 50; ++dof) {
    for (const double scale : {0.001, 0.05, 0.3, 0.8, 1.0, 1.2, 2.0, 4.0, 8.0}) {
      const double x = scale * dof + (dof == 1 ? 0.0 : 0.25);
      const double expected = dof % 2 == 0 ? even_closed_form(x, dof) : odd_closed_form(x, dof);
      const double got = chi_square_survival(x, dof);
      EXPECT_NEAR(got, expected, 1e-13 * expected + 1e-300) << "dof " << dof << " x " << x;
    }
  }
  // Deep tails stay relative.
  EXPECT_NEAR(chi_square_survival(600.0, 8) / even_closed_form(600.0, 8), 1.0, 1e-12);
  EXPECT_NEAR(chi_square_survival(200.0, 3) / odd_closed_form(200.0, 3), 1.0, 1e-12);
  EXPECT_EQ(chi_square_survival(0.0, 5), 1.0);
  EXPECT_EQ(chi_square_survival(1e6, 2), 0.0);  // below the range of a double
  EXPECT_TRUE(std::isnan(chi_square_survival(1.0, 0)));
  EXPECT_TRUE(std::isnan(chi_square_survival(-1.0, 3)));
}

// scipy's chi2.sf and gammaincc (an independent implementation) on a grid
// up to a million degrees of freedom.
TEST(ChiSquareSurvival, AgreesWithScipy) {
  TempDir dir;
  NF_NEEDS_TOOL(
      nf::testing::run_child(nf::testing::python3(), {"-c", "import scipy.special, scipy.stats"},
                             "", dir.path(), 60.0)
              .exit_status == 0,
      "scipy is not installed (python3-scipy): the closed forms above still run");
  std::vector<std::pair<int, double>> grid;
  for (const int dof : {1, 2, 3, 5, 8, 13, 21, 50, 99, 500, 1000, 9996, 99996, 999996}) {
    for (const double scale : {0.01, 0.2, 0.6, 0.9, 0.97, 1.0, 1.03, 1.1, 1.4, 2.0, 3.0, 6.0}) {
      grid.emplace_back(dof, scale * dof);
    }
  }
  std::string input;
  char line[64];
  for (const auto& [dof, x] : grid) {
    std::snprintf(line, sizeof line, "%d %.17g\n", dof, x);
    input += line;
  }
  dir.write_file("grid.txt", input);
  dir.write_file("oracle.py",
                 "from scipy.stats import chi2\n"
                 "from scipy.special import gammaincc\n"
                 "with open('oracle.txt', 'w') as out:\n"
                 "    for row in open('grid.txt'):\n"
                 "        k, x = row.split()\n"
                 "        k, x = int(k), float(x)\n"
                 "        out.write('%r %r\\n' % (float(chi2.sf(x, k)), "
                 "float(gammaincc(k / 2, x / 2))))\n");
  const ChildResult r =
      nf::testing::run_child(nf::testing::python3(), {"oracle.py"}, "", dir.path(), 60.0);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::istringstream oracle(nf::testing::read_file(dir.path() + "/oracle.txt"));
  double worst = 0.0;
  for (const auto& [dof, x] : grid) {
    double sf = 0.0;
    double q = 0.0;
    ASSERT_TRUE(oracle >> sf >> q) << "dof " << dof;
    const double got = chi_square_survival(x, dof);
    // Relative, where the oracle's value is a normal double.
    const double tolerance = 1e-11;
    worst = std::max(worst, std::fabs(got - sf) / std::max(sf, 1e-300));
    EXPECT_NEAR(got, sf, tolerance * sf + 1e-300) << "chi2.sf, dof " << dof << " x " << x;
    EXPECT_NEAR(upper_incomplete_gamma_q(0.5 * dof, 0.5 * x), q, tolerance * q + 1e-300)
        << "gammaincc, dof " << dof << " x " << x;
  }
  std::printf("largest relative difference from scipy's chi2.sf: %.3g\n", worst);
}

// The fraction of values at or below u: the empirical distribution.
double below(const std::vector<double>& sorted, double u) {
  return static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), u) - sorted.begin()) /
         static_cast<double>(sorted.size());
}

// Clean data of a known device with the declared noise: the p-values are
// uniform (Kolmogorov-Smirnov distance within the 1 % critical value) and
// p < 0.001 occurs about once in a thousand sets.
TEST(GoodnessOfFit, PValuesOfCleanDataAreUniform) {
  constexpr int kSets = 20000;
  const MeasurementUncertainty sigma{0.05, 0.0};
  std::vector<double> p_values;
  p_values.reserve(2 * kSets);
  int warned = 0;
  int failed = 0;
  NormalDeviates normal(2026);
  for (const int n : {7, 12}) {
    const std::vector<SourcePoint> exact =
        nf::testing::exact_points(nf::testing::kDevices[1], nf::testing::tuner_pattern(n));
    std::vector<SourcePoint> points = exact;
    for (int set = 0; set < kSets; ++set) {
      for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].nf_db = exact[i].nf_db + sigma.sigma_nf_db * normal.next();
      }
      const LeastSquaresFit fit = fit_least_squares(points);
      if (fit.outcome != FitOutcome::converged) {
        ++failed;
        continue;
      }
      const GoodnessOfFit g = goodness_of_fit(points, fit.parameters, sigma);
      ASSERT_TRUE(g.tested);
      ASSERT_EQ(g.degrees_of_freedom, n - 4);
      p_values.push_back(g.p_value);
      if (g.warned()) ++warned;
    }
  }
  EXPECT_EQ(failed, 0);
  std::sort(p_values.begin(), p_values.end());
  double distance = 0.0;
  for (int k = 1; k < 1000; ++k) {
    const double u = k / 1000.0;
    distance = std::max(distance, std::fabs(below(p_values, u) - u));
  }
  const double count = static_cast<double>(p_values.size());
  std::printf("clean data: p < 0.001 in %d of %zu sets, p < 0.05 in %.4f, KS distance %.4f\n",
              warned, p_values.size(), below(p_values, 0.05), distance);
  EXPECT_LT(distance, 1.63 / std::sqrt(count));
  // 40 expected in 40000; a binomial's 4.5 standard deviations either side.
  EXPECT_GT(warned, 12);
  EXPECT_LT(warned, 69);
  EXPECT_NEAR(below(p_values, 0.05), 0.05, 0.005);
}

// With a declared source uncertainty the points' variances differ; the
// statistic is taken at the weighted minimum, and clean data with both errors
// simulated (the source error applied to the true reflection coefficient,
// not to first order) still give nearly uniform p-values. Without that step
// p < 0.001 came 22 times too often at 0.01 per component (440 in 20000).
TEST(GoodnessOfFit, PValuesWithASourceUncertaintyAreNearlyUniform) {
  constexpr int kSets = 20000;
  const MeasurementUncertainty sigma{0.05, 0.01};
  const std::vector<std::complex<double>> pattern = nf::testing::tuner_pattern(12);
  const std::vector<SourcePoint> exact =
      nf::testing::exact_points(nf::testing::kDevices[1], pattern);
  const NoiseParameters truth = fit_least_squares(exact).parameters;
  NormalDeviates normal(3);
  std::vector<double> p_values;
  int warned = 0;
  for (int set = 0; set < kSets; ++set) {
    std::vector<SourcePoint> points = exact;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::complex<double> actual =
          pattern[i] + sigma.sigma_gamma * std::complex<double>(normal.next(), normal.next());
      const SourcePoint at = source_point(actual, 0.0);
      points[i].nf_db =
          model_noise_figure_db(truth, at.g, at.b) + sigma.sigma_nf_db * normal.next();
    }
    const LeastSquaresFit fit = fit_least_squares(points);
    ASSERT_EQ(fit.outcome, FitOutcome::converged);
    const GoodnessOfFit g = goodness_of_fit(points, fit.parameters, sigma);
    ASSERT_TRUE(g.tested);
    p_values.push_back(g.p_value);
    if (g.warned()) ++warned;
  }
  std::sort(p_values.begin(), p_values.end());
  double distance = 0.0;
  for (int k = 1; k < 1000; ++k) {
    distance = std::max(distance, std::fabs(below(p_values, k / 1000.0) - k / 1000.0));
  }
  std::printf("source uncertainty 0.01: p < 0.001 in %d of %d sets, KS distance %.4f\n", warned,
              kSets, distance);
  EXPECT_LT(distance, 0.015);
  EXPECT_LT(warned, 3 * kSets / 1000);  // at most 3 times the nominal 0.1 %
}

// A device's noise factors written where noise figures in dB belong: the
// fit passes the physical check, but its residuals are ten times the
// declared 0.05 dB.
const nf::testing::Device kDevice{3.0, 0.8, 0.2, 100.0};  // Rn 40 ohm

std::string factors_file() {
  return nf::testing::noise_factors_file(kDevice);
}

std::string clean_file(int count) {
  nf::testing::Noise noise(5);
  return nf::testing::measurement_file(kDevice, count, &noise, 0.03);
}

ChildResult report(const TempDir& dir, const std::vector<std::string>& args) {
  return nf::testing::run_report(dir, args, "", 60);
}

// Python reads the JSON strictly and prints the test's members, the
// statistic recomputed from the JSON's residuals and the declared sigma,
// and scipy's p-value of the program's statistic (or -1 without scipy).
std::vector<double> json_goodness(const TempDir& dir, const std::string& json) {
  dir.write_file("out.json", json);
  dir.write_file("read.py",
                 "import json\n"
                 "def refuse(name): raise ValueError('not JSON: ' + name)\n"
                 "d = json.loads(open('out.json').read(), parse_constant=refuse)\n"
                 "u = d['fit']['uncertainty']\n"
                 "g = u['goodness_of_fit']\n"
                 "mine = sum((e / u['sigma_nf_db']) ** 2 for e in d['residuals']['db'])\n"
                 "try:\n"
                 "    from scipy.stats import chi2\n"
                 "    oracle = float(chi2.sf(g['chi_square'], g['degrees_of_freedom']))\n"
                 "except ImportError:\n"
                 "    oracle = -1.0\n"
                 "with open('values.txt', 'w') as out:\n"
                 "    for v in [g['chi_square'], g['degrees_of_freedom'], g['p_value'],\n"
                 "              float(g['warned']), g['warn_below'], mine, oracle]:\n"
                 "        out.write(repr(float(v)) + '\\n')\n");
  const ChildResult r =
      nf::testing::run_child(nf::testing::python3(), {"read.py"}, "", dir.path(), 60.0);
  EXPECT_EQ(r.exit_status, 0) << r.err << json;
  std::vector<double> values;
  std::istringstream in(nf::testing::read_file(dir.path() + "/values.txt"));
  for (double v; in >> v;) values.push_back(v);
  return values;
}

TEST(GoodnessOfFitExecutable, NoiseFactorsGivenAsDecibelsAreWarnedAndRefusedUnderStrict) {
  TempDir dir;
  dir.write_file("factors.txt", factors_file());
  const ChildResult table = report(dir, {"factors.txt"});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  EXPECT_NE(table.out.find("physical check: passed"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("    goodness of fit: chi-square "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(" with 8 degrees of freedom against the declared uncertainties, p "),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("    warning: the residuals are larger than the declared "
                           "uncertainties allow (chi-square p "),
            std::string::npos)
      << table.out;

  const ChildResult strict = report(dir, {"--strict", "factors.txt"});
  EXPECT_EQ(strict.exit_status, 4) << strict.err;
  EXPECT_EQ(strict.out, table.out);
  EXPECT_NE(strict.err.find("noisefit-report: factors.txt: the residuals are larger than the "
                            "declared uncertainties allow (chi-square p "),
            std::string::npos)
      << strict.err;

  const ChildResult json = report(dir, {"--json", "factors.txt"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const std::vector<double> v = json_goodness(dir, json.out);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_GT(v[0], 100.0);
  EXPECT_EQ(v[1], 8.0);
  EXPECT_LT(v[2], 0.001);
  EXPECT_EQ(v[3], 1.0);
  EXPECT_EQ(v[4], 0.001);
  EXPECT_NEAR(v[5], v[0], 1e-9 * v[0]);  // the statistic from the JSON's own residuals
  if (v[6] >= 0.0) {
    EXPECT_NEAR(v[2], v[6], 1e-10 * v[6] + 1e-300);
  } else {
    std::printf("scipy is not installed: the p-value is not compared with chi2.sf here\n");
  }
}

TEST(GoodnessOfFitExecutable, CleanDataPassAndFourPointsAreNotTested) {
  TempDir dir;
  dir.write_file("clean.txt", clean_file(12));
  const ChildResult strict = report(dir, {"--strict", "clean.txt"});
  EXPECT_EQ(strict.exit_status, 0) << strict.err << strict.out;
  EXPECT_NE(strict.out.find("    goodness of fit: chi-square "), std::string::npos);
  EXPECT_EQ(strict.out.find("warning: the residuals"), std::string::npos) << strict.out;
  const ChildResult json = report(dir, {"--json", "clean.txt"});
  const std::vector<double> v = json_goodness(dir, json.out);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_GT(v[2], 0.001);
  EXPECT_EQ(v[3], 0.0);
  // A larger declared uncertainty makes the same residuals fit better.
  const ChildResult wider = report(dir, {"--json", "--sigma-nf", "0.1", "clean.txt"});
  const std::vector<double> w = json_goodness(dir, wider.out);
  ASSERT_EQ(w.size(), 7u);
  EXPECT_NEAR(w[0], v[0] / 4.0, 1e-9 * v[0]);
  EXPECT_GT(w[2], v[2]);

  dir.write_file("four.txt", clean_file(4));
  const ChildResult four = report(dir, {"--json", "four.txt"});
  ASSERT_EQ(four.exit_status, 0) << four.err;
  EXPECT_NE(four.out.find("\"goodness_of_fit\": null"), std::string::npos) << four.out;
  const ChildResult four_table = report(dir, {"four.txt"});
  EXPECT_EQ(four_table.out.find("goodness of fit"), std::string::npos) << four_table.out;
}

// In a sweep every frequency is tested, and --strict names the frequencies
// whose residuals fail.
TEST(GoodnessOfFitExecutable, SweepStrictNamesTheFrequencyThatFails) {
  TempDir dir;
  std::string sweep = "# GHz MA\n";
  const auto add = [&sweep](const char* freq, const std::string& file) {
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);)
      sweep += std::string(freq) + " " + line + '\n';
  };
  add("2", clean_file(12));
  add("4", factors_file());
  dir.write_file("sweep.txt", sweep);
  const ChildResult r = report(dir, {"--strict", "sweep.txt"});
  EXPECT_EQ(r.exit_status, 4) << r.err;
  EXPECT_NE(r.err.find("(chi-square p < 0.001) at 4 GHz"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("2 GHz"), std::string::npos) << r.err;
  const ChildResult json = report(dir, {"--json", "sweep.txt"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const std::size_t first = json.out.find("\"goodness_of_fit\": {");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(json.out.find("\"goodness_of_fit\": {", first + 1), std::string::npos);
}

}  // namespace
}  // namespace nf::report
