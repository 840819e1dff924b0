// The physical fit: a physical free fit is kept as it is; data whose free
// fit breaks Fmin >= 1 or Fmin - 1 <= 4N is fitted on the boundary, and no
// physical parameters nearby fit the data better.
#include "report/physical_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "pattern_points.h"
#include "report/normal_deviates.h"

namespace nf::report {
namespace {

double sum_of_squares(const std::vector<SourcePoint>& points, const AdmittanceParameters& p) {
  double sum = 0.0;
  for (const SourcePoint& s : points) {
    const double e = s.nf_db - model_noise_figure_db(p, s.g, s.b);
    sum += e * e;
  }
  return sum;
}

bool physical(const AdmittanceParameters& p) {
  return p.fmin >= 1.0 && p.r > 0.0 && p.gopt > 0.0 && p.fmin - 1.0 <= 4.0 * p.r * p.gopt;
}

// Data of an unphysical "device" (parameters as the noise equation takes
// them), with a small seeded error.
std::vector<SourcePoint> data_of(double fmin, double r, std::complex<double> gopt) {
  const std::complex<double> yopt = (1.0 - gopt) / (1.0 + gopt);
  const AdmittanceParameters p{fmin, r, yopt.real(), yopt.imag()};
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
      AdmittanceParameters q = fit.parameters;
      const double scale = trial < 10000 ? 1e-2 : 1e-4;
      q.r *= 1.0 + scale * normal.next();
      q.gopt *= 1.0 + scale * normal.next();
      q.bopt += scale * normal.next();
      q.fmin += scale * normal.next();
      q.fmin = std::fmin(std::fmax(q.fmin, 1.0), 1.0 + 4.0 * q.r * q.gopt);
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
  EXPECT_EQ(fit.parameters.r, fit.free_fit.parameters.r);
}

TEST(PhysicalFit, ASingularPatternStaysRefused) {
  std::vector<std::complex<double>> circle;
  for (int i = 0; i < 8; ++i) circle.push_back(nf::testing::polar_deg(0.5, 45.0 * i));
  const PhysicalFit fit =
      fit_physical(nf::testing::exact_points(nf::testing::kDevices[0], circle), {});
  EXPECT_NE(fit.outcome, FitOutcome::converged);
  EXPECT_FALSE(fit.constrained);
}

}  // namespace
}  // namespace nf::report
