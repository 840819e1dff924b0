// The physical check weighed by its uncertainty: a condition the fit fails
// by no more than three of its own standard uncertainties is not
// significant. Monte Carlo of good and of unphysical devices, and the real
// noisefit-report on files of both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pattern_points.h"
#include "report/computing/least_squares.h"
#include "report/computing/report.h"
#include "report/computing/uncertainty.h"
#include "report/vocabulary/normal_deviates.h"
#include "report_exe.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::TempDir;

constexpr double kSigmaNf = 0.05;
constexpr int kPoints = 12;

// A HEMT of NFmin 0.4 dB, Gopt 0.45 at 40 degrees, with 4N/(Fmin - 1) =
// ratio: Rn follows (3.6 ohm for 1.18).
ShownParameters hemt(double ratio) {
  const double fmin = std::pow(10.0, 0.04);
  const std::complex<double> gopt = nf::testing::polar_deg(0.45, 40.0);
  const double n_per_r = (1.0 - std::norm(gopt)) / std::norm(1.0 + gopt);
  const double r = ratio * (fmin - 1.0) / 4.0 / n_per_r;
  return ShownParameters{0.4, r * kReferenceOhm, 0.45, 40.0};
}

struct Judged {
  bool fitted = false;
  PhysicalCheck check;
};

Judged fit_and_judge(const std::vector<SourcePoint>& points) {
  Judged out;
  const LeastSquaresFit fit = fit_least_squares(points);
  if (fit.outcome != FitOutcome::converged) return out;
  const NoiseParameters& p = fit.parameters;
  const std::complex<double> yopt(p.g_opt, p.b_opt);
  out.check = check_physical(p.fmin, p.rn, (1.0 - yopt) / (1.0 + yopt));
  judge_significance(out.check, p, propagate_uncertainty(points, p, {kSigmaNf, 0.0}));
  out.fitted = true;
  return out;
}

std::vector<SourcePoint> simulated(const ShownParameters& device, NormalDeviates& normal) {
  std::vector<SourcePoint> points =
      nf::testing::exact_points(device, nf::testing::tuner_pattern(kPoints));
  for (SourcePoint& s : points) s.nf_db += kSigmaNf * normal.next();
  return points;
}

// Good measurements of the HEMT fail Fmin - 1 <= 4N often, but hardly ever
// significantly; the bound's margin scatters about the truth as its
// propagated uncertainty says (the errors in its own uncertainties have a
// standard deviation near 1).
TEST(PhysicalSignificance, GoodMeasurementsAreRarelyViolated) {
  constexpr int kSets = 3000;
  const ShownParameters device = hemt(1.18);
  const double true_fmin = std::pow(10.0, device.nfmin_db / 10.0);
  const double true_margin = (1.18 - 1.0) * (true_fmin - 1.0);
  NormalDeviates normal(1180);
  int fitted = 0;
  int failed_plain = 0;
  int violated = 0;
  double squares = 0.0;
  for (int set = 0; set < kSets; ++set) {
    const Judged j = fit_and_judge(simulated(device, normal));
    if (!j.fitted) continue;
    ++fitted;
    const ConditionMargin& bound = j.check.margins[3];
    failed_plain += static_cast<int>(!j.check.bound_ok);
    violated += static_cast<int>(j.check.significant_violations() > 0);
    ASSERT_GT(bound.sigma, 0.0);
    const double z = (bound.margin - true_margin) / bound.sigma;
    squares += z * z;
  }
  ASSERT_GT(fitted, kSets * 99 / 100);
  const double z_spread = std::sqrt(squares / fitted);
  std::printf(
      "HEMT 4N/(Fmin-1) = 1.18: Fmin - 1 <= 4N failed in %d of %d sets, violated (beyond 3 u) in "
      "%d; rms of (margin - true margin) / u %.3f\n",
      failed_plain, fitted, violated, z_spread);
  EXPECT_GT(failed_plain, fitted / 20);  // the plain test's false alarms this check removes
  EXPECT_LT(violated, fitted / 200);
  EXPECT_NEAR(z_spread, 1.0, 0.1);
}

// A device that really lies outside, quieter than its noise resistance
// allows (NFmin 2 dB, Rn 10 ohm, Gopt 0.45 at 40 degrees: 4N/(Fmin - 1) =
// 0.58), is still flagged.
const ShownParameters kUnphysical{2.0, 10.0, 0.45, 40.0};

TEST(PhysicalSignificance, AnUnphysicalDeviceIsStillViolated) {
  constexpr int kSets = 1000;
  NormalDeviates normal(50);
  int fitted = 0;
  int violated = 0;
  for (int set = 0; set < kSets; ++set) {
    const Judged j = fit_and_judge(simulated(kUnphysical, normal));
    if (!j.fitted) continue;
    ++fitted;
    if (j.check.margins[3].state == ConditionState::violated) ++violated;
  }
  ASSERT_GT(fitted, kSets * 99 / 100);
  std::printf("4N/(Fmin-1) = 0.58: violated in %d of %d sets\n", violated, fitted);
  EXPECT_GT(violated, fitted * 99 / 100);
}

TEST(PhysicalSignificance, WithoutCovarianceEveryFailureIsViolated) {
  PhysicalCheck check = check_physical(0.9, -0.1, {0.0, 0.0});
  judge_significance(check, NoiseParameters{0.9, -0.1, 1.0, 0.0}, Uncertainties{});
  EXPECT_EQ(check.margins[0].state, ConditionState::violated);
  EXPECT_EQ(check.margins[1].state, ConditionState::violated);
  EXPECT_EQ(check.margins[2].state, ConditionState::ok);
  EXPECT_EQ(check.significant_violations(), check.violations());
}

std::string file_of(const std::vector<SourcePoint>& points) {
  std::string text;
  for (const SourcePoint& s : points) {
    const std::complex<double> gamma = source_gamma(s);
    char line[96];
    std::snprintf(line, sizeof line, "%.6f %.4f %.5f\n", std::abs(gamma),
                  std::arg(gamma) * 180.0 / nf::testing::kPi, s.nf_db);
    text += line;
  }
  return text;
}

ChildResult report(const TempDir& dir, const std::vector<std::string>& args) {
  return nf::testing::run_report(dir, args, "", 60);
}

// The first simulated set of the HEMT whose fit fails the bound: the program
// reports it not significant with its margin, and --strict accepts it.
TEST(PhysicalSignificanceExecutable, AGoodHemtFailingTheBoundIsNotSignificant) {
  NormalDeviates normal(7);
  std::vector<SourcePoint> points;
  for (int set = 0; set < 100; ++set) {
    points = simulated(hemt(1.18), normal);
    const Judged j = fit_and_judge(points);
    if (j.fitted && !j.check.bound_ok) break;
  }
  TempDir dir;
  dir.write_file("hemt.txt", file_of(points));
  const ChildResult table = report(dir, {"--strict", "hemt.txt"});
  EXPECT_EQ(table.exit_status, 0) << table.err << table.out;
  EXPECT_NE(table.out.find("physical check: passed (1 failed within 3 standard uncertainties: "
                           "not significant)\n"),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("    Fmin - 1 <= 4N    not significant  4N = "), std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find(" standard uncertainties\n"), std::string::npos) << table.out;

  const ChildResult json = report(dir, {"--json", "hemt.txt"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  EXPECT_NE(json.out.find("\"passed\": true, \"violations\": [], \"not_significant\": [\"Fmin - 1 "
                          "<= 4N\"]"),
            std::string::npos)
      << json.out;
}

TEST(PhysicalSignificanceExecutable, AnUnphysicalDeviceIsViolatedUnderStrict) {
  NormalDeviates normal(8);
  TempDir dir;
  dir.write_file("bad.txt", file_of(simulated(kUnphysical, normal)));
  const ChildResult table = report(dir, {"--strict", "bad.txt"});
  EXPECT_EQ(table.exit_status, 4) << table.err;
  EXPECT_NE(table.out.find("physical check: 1 violated\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("    Fmin - 1 <= 4N    VIOLATED  4N = "), std::string::npos)
      << table.out;
  EXPECT_NE(table.err.find("fail the physical check (Fmin - 1 <= 4N)"), std::string::npos)
      << table.err;
  const ChildResult json = report(dir, {"--json", "bad.txt"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  // The margins read strictly: the bound's beyond three of its uncertainties.
  dir.write_file("out.json", json.out);
  dir.write_file(
      "read.py",
      "import json\n"
      "def refuse(name): raise ValueError('not JSON: ' + name)\n"
      "d = json.loads(open('out.json').read(), parse_constant=refuse)\n"
      "c = d['checks']\n"
      "m = c['margins'][3]\n"
      "assert c['violations'] == ['Fmin - 1 <= 4N'] and c['not_significant'] == []\n"
      "assert c['significant_sigmas'] == 3 and m['margin'] < -3 * m['sigma']\n"
      "assert all(x['sigma'] > 0 for x in c['margins'])\n"
      "assert abs(m['margin'] - (4 * c['invariant_n'] - (d['fit']['fmin'] - 1))) < 1e-12\n");
  const ChildResult r =
      nf::testing::run_child(nf::testing::python3(), {"read.py"}, "", dir.path(), 60.0);
  EXPECT_EQ(r.exit_status, 0) << r.err << json.out;
}

}  // namespace
}  // namespace nf::report
