// The planner: its 7-point patterns against the usual centre-plus-ring
// patterns of 7 points, predicted and by Monte Carlo, on several devices.
#include "report/planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "parameter_components.h"
#include "pattern_points.h"

namespace nf::report {
namespace {

using nf::testing::CDouble;
using nf::testing::component;
using nf::testing::kNames;

std::vector<SourcePoint> nominal_points(const std::vector<CDouble>& pattern) {
  std::vector<SourcePoint> points;
  for (const CDouble& g : pattern) points.push_back(source_point(g, 0.0));
  return points;
}

std::vector<ShownParameters> devices() {
  std::vector<ShownParameters> all(std::begin(nf::testing::kDevices),
                                   std::end(nf::testing::kDevices));
  all.push_back(kDefaultPlanningDevice);
  all.push_back({0.3, 4.0, 0.7, 100.0});
  return all;
}

// The planned pattern predicts uncertainties no larger than 1.05 times
// those of each usual pattern, in each parameter (the D-optimal design with
// its balancing exchanges reaches a ratio of 1 to within the candidate grid;
// the figures are printed), and a determinant no smaller than 0.9 times
// that of every one (the balancing may give up a little of the D-optimal
// determinant to match a ring at the reach in its best parameter).
TEST(Planner, SevenPointsPredictNoWorseThanTheUsualPatterns) {
  const std::vector<CDouble> candidates = candidate_grid(kDefaultMaxGamma, kDefaultGridSteps);
  const MeasurementUncertainty sigma;
  for (const ShownParameters& device : devices()) {
    SCOPED_TRACE(::testing::Message()
                 << "device NFmin " << device.nfmin_db << " dB, Rn " << device.rn_ohm << " ohm");
    const Plan plan = plan_points(device, candidates, 7, sigma);
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.points.size(), 7u);
    ASSERT_TRUE(plan.diagnosis.determines_parameters());
    ASSERT_TRUE(plan.diagnosis.predicted.ok);
    for (std::size_t i = 0; i < plan.points.size(); ++i) {
      EXPECT_LE(std::abs(plan.points[i]), kDefaultMaxGamma + 1e-12);
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(plan.chosen[i], plan.chosen[j]);
    }
    EXPECT_NEAR(plan.log_det, pattern_log_det(device, plan.points, sigma), 1e-9);
    std::printf("device %.1f dB %.0f ohm: ratio to the best usual pattern %.3f\n", device.nfmin_db,
                device.rn_ohm, plan.ratio_to_usual);
    EXPECT_LE(plan.ratio_to_usual, 1.05);
    for (double radius : {0.4, 0.5, 0.6, 0.7, 0.8}) {
      for (double first : {0.0, 30.0}) {
        const std::vector<CDouble> ring = nf::testing::centre_ring(7, radius, first);
        const PatternDiagnosis usual = assess_pattern(device, ring, sigma);
        ASSERT_TRUE(usual.predicted.ok);
        EXPECT_GT(plan.log_det, pattern_log_det(device, ring, sigma) + std::log(0.9))
            << "ring " << radius;
        for (int k = 0; k < kUnknowns; ++k) {
          EXPECT_LE(component(plan.diagnosis.predicted.declared, k),
                    1.05 * component(usual.predicted.declared, k))
              << kNames[k] << ", ring " << radius << " at " << first;
        }
      }
    }
  }
}

// The Monte Carlo spread confirms the comparison with the rings at the
// tuner's reach and at half of it (1,000 sets each, the same seed for both
// patterns). Each spread has a standard error of 2.2 %; the bound allows
// the 5 % of the prediction and three standard errors of the ratio.
TEST(Planner, MonteCarloConfirmsThePlannedPattern) {
  const std::vector<CDouble> candidates = candidate_grid(kDefaultMaxGamma, kDefaultGridSteps);
  const MeasurementUncertainty sigma;
  std::uint64_t seed = 4242;
  for (const ShownParameters& device : devices()) {
    SCOPED_TRACE(::testing::Message() << "device NFmin " << device.nfmin_db << " dB");
    const AdmittanceParameters truth = admittance_parameters(device);
    const Plan plan = plan_points(device, candidates, 7, sigma);
    ASSERT_TRUE(plan.ok);
    const MonteCarloSpread planned =
        monte_carlo_spread(nominal_points(plan.points), truth, sigma, 1000, seed);
    for (int k = 0; k < kUnknowns; ++k) {
      EXPECT_NEAR(component(plan.diagnosis.predicted.declared, k) / component(planned, k), 1.0, 0.2)
          << kNames[k];
    }
    for (double radius : {0.4, 0.8}) {
      const MonteCarloSpread usual = monte_carlo_spread(
          nominal_points(nf::testing::centre_ring(7, radius, 0.0)), truth, sigma, 1000, seed);
      for (int k = 0; k < kUnknowns; ++k) {
        EXPECT_LE(component(planned, k), 1.12 * component(usual, k))
            << kNames[k] << ", ring " << radius;
      }
    }
    ++seed;
  }
}

TEST(Planner, RefusesWhatCannotBePlanned) {
  const std::vector<CDouble> candidates = candidate_grid(kDefaultMaxGamma, kDefaultGridSteps);
  EXPECT_EQ(candidates.size(), 473u);
  EXPECT_FALSE(plan_points(kDefaultPlanningDevice, candidates, 3, {}).ok);
  const std::vector<CDouble> five(candidates.begin(), candidates.begin() + 5);
  EXPECT_FALSE(plan_points(kDefaultPlanningDevice, five, 6, {}).ok);
  // Candidates on one circle give no regular design.
  const std::vector<CDouble> ring = nf::testing::centre_ring(9, 0.5, 0.0);
  const std::vector<CDouble> only_ring(ring.begin() + 1, ring.end());
  EXPECT_FALSE(plan_points(kDefaultPlanningDevice, only_ring, 6, {}).ok);
}

}  // namespace
}  // namespace nf::report
