// The physical fit: a physical free fit is kept as it is; data whose free
// fit breaks Fmin >= 1 or Fmin - 1 <= 4N is fitted on the boundary, and no
// physical parameters nearby fit the data better.
#include "report/computing/physical_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pattern_points.h"
#include "report/computing/noise_forms.h"
#include "report/vocabulary/normal_deviates.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

double sum_of_squares(const std::vector<SourcePoint>& points, const NoiseParameters& p) {
  double sum = 0.0;
  for (const SourcePoint& s : points) {
    const double e = s.nf_db - model_noise_figure_db(p, s.g, s.b);
    sum += e * e;
  }
  return sum;
}

bool physical(const NoiseParameters& p) {
  return p.fmin >= 1.0 && p.rn > 0.0 && p.g_opt > 0.0 && p.fmin - 1.0 <= 4.0 * p.rn * p.g_opt;
}

// Data of an unphysical "device" (parameters as the noise equation takes
// them), with a small seeded error.
std::vector<SourcePoint> data_of(double fmin, double r, std::complex<double> gopt) {
  const std::complex<double> yopt = (1.0 - gopt) / (1.0 + gopt);
  const NoiseParameters p{fmin, r, yopt.real(), yopt.imag()};
  std::vector<SourcePoint> points;
  NormalDeviates normal(5);
  for (const std::complex<double>& g : nf::testing::tuner_pattern(12)) {
    SourcePoint s = source_point(g, 0.0);
    s.nf_db = model_noise_figure_db(p, s.g, s.b) + 0.005 * normal.next();
    points.push_back(s);
  }
  return points;
}

struct UnphysicalCase {
  const char* name;
  double fmin;
  double r;
  std::complex<double> gopt;
  PhysicalBoundary boundary;
  const char* note;
};

TEST(PhysicalFit, SolvesOnTheBoundaryWhenTheFreeFitIsOutside) {
  const UnphysicalCase cases[] = {
      {"Fmin below 1", 0.93, 0.2, nf::testing::polar_deg(0.4, 60.0), PhysicalBoundary::fmin_one,
       "the free fit lies outside the physical region (Fmin >= 1 fails); fitted on the boundary "
       "Fmin = 1"},
      {"Fmin - 1 above 4N", 1.5, 0.05, nf::testing::polar_deg(0.3, 0.0),
       PhysicalBoundary::noise_bound,
       "the free fit lies outside the physical region (Fmin - 1 <= 4N fails); fitted on the "
       "boundary Fmin - 1 = 4N"},
  };
  for (const UnphysicalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SourcePoint> points = data_of(c.fmin, c.r, c.gopt);
    const PhysicalFit fit = fit_physical(points, {});
    ASSERT_EQ(fit.free_fit.outcome, FitOutcome::converged);
    EXPECT_GT(fit.free_check.violations(), 0);
    ASSERT_EQ(fit.outcome, FitOutcome::converged);
    EXPECT_TRUE(fit.constrained);
    EXPECT_EQ(fit.boundary, c.boundary);
    EXPECT_EQ(fit.note, c.note);
    EXPECT_EQ(fit.check.violations(), 0);
    EXPECT_TRUE(physical(fit.parameters));
    EXPECT_NEAR(fit.sum_db2, sum_of_squares(points, fit.parameters), 1e-15);
    EXPECT_GE(fit.sum_db2, fit.free_sum_db2);

    // Oracle: no physical parameters in a box around the result fit better
    // (a seeded random search, every trial put inside the region by moving
    // fmin into [1, 1 + 4 r gopt]).
    NormalDeviates normal(11);
    int physical_trials = 0;
    for (int trial = 0; trial < 20000; ++trial) {
      NoiseParameters q = fit.parameters;
      const double scale = trial < 10000 ? 1e-2 : 1e-4;
      q.rn *= 1.0 + scale * normal.next();
      q.g_opt *= 1.0 + scale * normal.next();
      q.b_opt += scale * normal.next();
      q.fmin += scale * normal.next();
      q.fmin = std::fmin(std::fmax(q.fmin, 1.0), 1.0 + 4.0 * q.rn * q.g_opt);
      if (!physical(q)) continue;
      ++physical_trials;
      EXPECT_GE(sum_of_squares(points, q), fit.sum_db2 * (1.0 - 1e-9)) << trial;
    }
    EXPECT_GT(physical_trials, 15000);
  }
}

TEST(PhysicalFit, KeepsAPhysicalFreeFit) {
  const std::vector<SourcePoint> points =
      nf::testing::exact_points(nf::testing::kDevices[1], nf::testing::tuner_pattern(9));
  const PhysicalFit fit = fit_physical(points, {});
  ASSERT_EQ(fit.outcome, FitOutcome::converged);
  EXPECT_FALSE(fit.constrained);
  EXPECT_EQ(fit.boundary, PhysicalBoundary::none);
  EXPECT_TRUE(fit.note.empty());
  EXPECT_EQ(fit.parameters.fmin, fit.free_fit.parameters.fmin);
  EXPECT_EQ(fit.parameters.rn, fit.free_fit.parameters.rn);
}

TEST(PhysicalFit, ASingularPatternStaysRefused) {
  std::vector<std::complex<double>> circle;
  for (int i = 0; i < 8; ++i) circle.push_back(nf::testing::polar_deg(0.5, 45.0 * i));
  const PhysicalFit fit =
      fit_physical(nf::testing::exact_points(nf::testing::kDevices[0], circle), {});
  EXPECT_NE(fit.outcome, FitOutcome::converged);
  EXPECT_FALSE(fit.constrained);
}

// A device whose optimum lies near the rim at -1 (NFmin 0.3 dB, Rn 5 ohm,
// Gopt 0.95 at 180 degrees), where the admittance form's yopt is large: at
// seven tuner points with 0.1 dB of noise the free fit often does not
// converge or runs outside the region.
constexpr double kRimNfminDb = 0.3;
constexpr double kRimR = 0.1;
const std::complex<double> kRimGopt = nf::testing::polar_deg(0.95, 180.0);

std::vector<SourcePoint> rim_data(NormalDeviates& normal, double sigma_db) {
  const std::complex<double> yopt = (1.0 - kRimGopt) / (1.0 + kRimGopt);
  const NoiseParameters truth{std::pow(10.0, kRimNfminDb / 10.0), kRimR, yopt.real(), yopt.imag()};
  std::vector<SourcePoint> points;
  for (const std::complex<double>& g : nf::testing::tuner_pattern(7)) {
    SourcePoint s = source_point(g, 0.0);
    s.nf_db = model_noise_figure_db(truth, s.g, s.b) + sigma_db * normal.next();
    points.push_back(s);
  }
  return points;
}

// The reflection form (t, K, Gopt) of the region: Fmin = 1 + t K (1 - |Gopt|^2),
// K = 4 r / |1 + Gopt|^2; the sum of squared dB residuals there, computed
// apart from the admittance form under test.
double reflection_sum(const std::vector<SourcePoint>& points, double t, double k,
                      std::complex<double> gopt) {
  double sum = 0.0;
  for (const SourcePoint& s : points) {
    const std::complex<double> gs = source_gamma(s);
    const double f =
        1.0 + k * (t * (1.0 - std::norm(gopt)) + std::norm(gs - gopt) / (1.0 - std::norm(gs)));
    const double e = s.nf_db - 10.0 * std::log10(f);
    sum += e * e;
  }
  return sum;
}

struct ReflectionForm {
  double t;
  double k;
  std::complex<double> gopt;
};

ReflectionForm reflection_form(const NoiseParameters& p) {
  const std::complex<double> yopt(p.g_opt, p.b_opt);
  const std::complex<double> gopt = (1.0 - yopt) / (1.0 + yopt);
  const double k = 4.0 * p.rn / std::norm(1.0 + gopt);
  return {(p.fmin - 1.0) / (k * (1.0 - std::norm(gopt))), k, gopt};
}

TEST(PhysicalFit, ReturnsTheBestPhysicalFitWhereTheFreeFitRunsToTheRim) {
  NormalDeviates noise(2026);
  int free_failed = 0;
  int free_outside = 0;
  for (int set = 0; set < 40; ++set) {
    SCOPED_TRACE(set);
    const std::vector<SourcePoint> points = rim_data(noise, 0.1);
    const PhysicalFit fit = fit_physical(points, {});
    if (fit.free_fit.outcome != FitOutcome::converged) ++free_failed;
    if (fit.free_fit.outcome == FitOutcome::converged && fit.free_check.violations() > 0) {
      ++free_outside;
    }
    ASSERT_EQ(fit.outcome, FitOutcome::converged);
    EXPECT_TRUE(physical(fit.parameters));
    EXPECT_EQ(fit.check.violations(), 0);
    const ReflectionForm x = reflection_form(fit.parameters);
    EXPECT_LE(std::abs(x.gopt), kRimMagnitude * (1.0 + 1e-12));
    EXPECT_NEAR(fit.sum_db2, reflection_sum(points, x.t, x.k, x.gopt), 1e-12);
    // The truth is a physical point: the fit within the region is no worse.
    const double truth =
        reflection_sum(points,
                       (std::pow(10.0, kRimNfminDb / 10.0) - 1.0) /
                           (4.0 * kRimR * (1.0 - std::norm(kRimGopt)) / std::norm(1.0 + kRimGopt)),
                       4.0 * kRimR / std::norm(1.0 + kRimGopt), kRimGopt);
    EXPECT_LE(fit.sum_db2, truth * (1.0 + 1e-9));
    // No physical point near the fit is better: seeded trials in the
    // reflection form, each put back into the region.
    NormalDeviates trial_noise(17 + static_cast<std::uint64_t>(set));
    for (int trial = 0; trial < 4000; ++trial) {
      const double scale = trial < 2000 ? 1e-3 : 1e-6;
      const double t = std::fmin(1.0, std::fmax(0.0, x.t + scale * trial_noise.next()));
      const double k = x.k * (1.0 + scale * trial_noise.next());
      std::complex<double> g =
          x.gopt + scale * std::complex<double>(trial_noise.next(), trial_noise.next());
      if (std::abs(g) > kRimMagnitude) g *= kRimMagnitude / std::abs(g);
      EXPECT_GE(reflection_sum(points, t, k, g), fit.sum_db2 * (1.0 - 1e-9)) << trial;
    }
  }
  // The case this is about: sets whose free fit fails or lies outside.
  EXPECT_GE(free_failed, 8);
  EXPECT_GE(free_outside, 1);
}

// scipy.optimize.least_squares with bounds on the same points (in full
// precision) and the same region, from eight starts, as an independent oracle.
TEST(PhysicalFit, NoWorseThanScipyBoundedLeastSquares) {
  const std::string python = nf::testing::python3();
  const nf::testing::ChildResult probe =
      nf::testing::run_child(python, {"-c", "import scipy.optimize"}, "", ".");
  if (probe.exit_status != 0) {
    GTEST_SKIP() << "python3 with scipy is not installed (Debian python3-scipy): the scipy "
                    "oracle is not run; ReturnsTheBestPhysicalFitWhereTheFreeFitRunsToTheRim "
                    "still checks the fit";
  }
  nf::testing::TempDir dir;
  NormalDeviates noise(99);
  std::string data;
  std::vector<double> ours;
  for (int set = 0; set < 6; ++set) {
    const std::vector<SourcePoint> points = rim_data(noise, 0.1);
    const PhysicalFit fit = fit_physical(points, {});
    ASSERT_EQ(fit.outcome, FitOutcome::converged);
    ours.push_back(fit.sum_db2);
    for (const SourcePoint& s : points) {
      char line[128];
      std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g\n", set, s.g, s.b, s.nf_db);
      data += line;
    }
  }
  dir.write_file("points.txt", data);
  dir.write_file("oracle.py",
                 "import numpy as np\n"
                 "from scipy.optimize import least_squares\n"
                 "d = np.loadtxt('points.txt')\n"
                 "for k in range(int(d[:, 0].max()) + 1):\n"
                 "    s = d[d[:, 0] == k]\n"
                 "    y = s[:, 1] + 1j * s[:, 2]\n"
                 "    gs = (1 - y) / (1 + y)\n"
                 "    def res(x):\n"
                 "        t, kk, rho, th = x\n"
                 "        go = rho * np.exp(1j * th)\n"
                 "        f = 1 + kk * (t * (1 - rho**2) + abs(gs - go)**2 / (1 - abs(gs)**2))\n"
                 "        return s[:, 3] - 10 * np.log10(f)\n"
                 "    best = np.inf\n"
                 "    for k0 in (0.05, 0.5):\n"
                 "        for a0 in (0, 90, 180, 270):\n"
                 "            r = least_squares(res, (0.5, k0, 0.9, np.radians(a0)),\n"
                 "                bounds=([0, 0, 0, -np.inf], [1, np.inf, 1 - 1e-6, np.inf]),\n"
                 "                xtol=1e-12, ftol=1e-12, gtol=1e-12)\n"
                 "            best = min(best, 2 * r.cost)\n"
                 "    print(repr(best))\n");
  const nf::testing::ChildResult r =
      nf::testing::run_child(python, {"oracle.py"}, "", dir.path(), 120);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<double> oracle;
  for (double v; in >> v;) oracle.push_back(v);
  ASSERT_EQ(oracle.size(), ours.size()) << r.out;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_LE(ours[i], oracle[i] * (1.0 + 1e-9) + 1e-18) << "set " << i;
  }
}

}  // namespace
}  // namespace nf::report
