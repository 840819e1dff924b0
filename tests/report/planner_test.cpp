// The planner against the usual patterns (the centre and one or two rings),
// predicted and by Monte Carlo, on several devices: a SiGe bipolar
// transistor at 1 GHz whose Gopt is near the centre, pHEMTs at 2, 5.8 and
// 10 GHz, the default device and the usual test devices.
#include "report/computing/planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "parameter_components.h"
#include "pattern_points.h"
#include "report/reading/template_point.h"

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

// NFmin dB, Rn ohm, |Gopt|, angle.
constexpr ShownParameters kSiGeBjt1GHz{0.95, 4.57, 0.099, 163.0};
constexpr ShownParameters kPhemt2GHz{0.25, 6.0, 0.75, 40.0};
constexpr ShownParameters kPhemt58GHz{0.45, 4.0, 0.45, 115.0};
constexpr ShownParameters kPhemt10GHz{0.7, 2.5, 0.35, 175.0};

std::vector<ShownParameters> devices() {
  std::vector<ShownParameters> all(std::begin(nf::testing::kDevices),
                                   std::end(nf::testing::kDevices));
  for (const ShownParameters& d : {kDefaultPlanningDevice, ShownParameters{0.3, 4.0, 0.7, 100.0},
                                   kSiGeBjt1GHz, kPhemt2GHz, kPhemt58GHz, kPhemt10GHz}) {
    all.push_back(d);
  }
  return all;
}

PlanRequest grid_request(int k) {
  PlanRequest request;
  request.points = k;
  request.kind = CandidateKind::grid;
  request.reach = kDefaultMaxGamma;
  return request;
}

// The criterion of a pattern against the plan's reference, computed here
// from the pattern's assessment.
double criterion_of(const ShownParameters& device, const std::vector<CDouble>& pattern,
                    const ParameterUncertainty& reference) {
  return criterion_ratio(assess_pattern(device, pattern, {}).predicted, reference);
}

// The plan's criterion is never above the best usual pattern's, and that
// one is the lowest of every usual shape (placed as written, as the
// planner places it); the reference is the smallest uncertainty of each
// parameter among them; no usual shape is better in all four parameters;
// the points are distinct candidates within the reach.
TEST(Planner, NeverWorseThanTheBestUsualPatternByItsCriterion) {
  const std::vector<CDouble> candidates = candidate_grid(kDefaultMaxGamma, kDefaultGridSteps);
  for (int k : {5, 7, 12}) {
    for (const ShownParameters& device : devices()) {
      SCOPED_TRACE(::testing::Message() << k << " points, device NFmin " << device.nfmin_db
                                        << " dB, Rn " << device.rn_ohm << " ohm");
      const Plan plan = plan_points(device, candidates, grid_request(k));
      ASSERT_TRUE(plan.ok);
      ASSERT_EQ(plan.points.size(), static_cast<std::size_t>(k));
      ASSERT_TRUE(plan.diagnosis.determines_parameters());
      ASSERT_GT(plan.usual_count, 0);
      for (std::size_t i = 0; i < plan.points.size(); ++i) {
        EXPECT_LE(std::abs(plan.points[i]), kDefaultMaxGamma * (1 + 1e-12));
        for (std::size_t j = 0; j < i; ++j) {
          EXPECT_NE(plan.chosen[i], plan.chosen[j]);
          EXPECT_NE(plan.points[i], plan.points[j]);
        }
      }
      EXPECT_NEAR(plan.log_det, pattern_log_det(device, plan.points, {}), 1e-9);
      EXPECT_DOUBLE_EQ(plan.ratio_to_usual, criterion_of(device, plan.points, plan.reference));
      EXPECT_DOUBLE_EQ(plan.usual.ratio, criterion_of(device, plan.usual.points, plan.reference));
      EXPECT_LE(plan.ratio_to_usual, plan.usual.ratio);
      std::printf("%2d points, device %.2f dB %5.2f ohm: criterion %.3f, best usual %.3f\n", k,
                  device.nfmin_db, device.rn_ohm, plan.ratio_to_usual, plan.usual.ratio);
      int shapes = 0;
      for (const UsualShape& shape : usual_shapes(k, kDefaultMaxGamma)) {
        std::vector<CDouble> pattern;
        for (const CDouble& g : usual_points(shape)) {
          pattern.push_back(written_point(g, kDefaultMaxGamma).value);
        }
        const PatternDiagnosis usual = assess_pattern(device, pattern, {});
        if (!usual.predicted.ok) continue;
        ++shapes;
        // The reference is the smallest of the exactly placed shapes; the
        // written ones differ from them in the fourth digit at most.
        EXPECT_GE(criterion_ratio(usual.predicted, plan.reference), plan.usual.ratio * (1 - 1e-3))
            << usual_shape_text(shape);
        bool all_better = true;
        for (int q = 0; q < kUnknowns; ++q) {
          const double u = component(usual.predicted.declared, q);
          EXPECT_GE(u, component(plan.reference, q) * (1 - 1e-3)) << kNames[q];
          if (!(u < component(plan.diagnosis.predicted.declared, q))) all_better = false;
        }
        EXPECT_FALSE(all_better) << usual_shape_text(shape);
      }
      EXPECT_EQ(shapes, plan.usual_count);
    }
  }
}

// The SiGe transistor at 1 GHz, 12 points: the D-optimal design alone put
// 10 of 12 points on the rim and predicted 0.048 dB for NFmin where the
// centre, 5 points at 0.36 and 6 at 0.8 predict 0.023 dB. The plan now
// predicts no more than that pattern in NFmin and Rn.
TEST(Planner, TheSiGeTransistorIsPlannedNoWorseThanTwoRings) {
  const std::vector<CDouble> candidates = candidate_grid(kDefaultMaxGamma, kDefaultGridSteps);
  const Plan plan = plan_points(kSiGeBjt1GHz, candidates, grid_request(12));
  ASSERT_TRUE(plan.ok);
  std::vector<CDouble> two_rings{CDouble(0.0, 0.0)};
  for (int i = 0; i < 5; ++i) two_rings.push_back(nf::testing::polar_deg(0.36, 72.0 * i));
  for (int i = 0; i < 6; ++i) two_rings.push_back(nf::testing::polar_deg(0.8, 30.0 + 60.0 * i));
  const PatternDiagnosis rings = assess_pattern(kSiGeBjt1GHz, two_rings, {});
  ASSERT_TRUE(rings.predicted.ok);
  EXPECT_NEAR(rings.predicted.declared.nfmin_db, 0.023, 0.0005);
  EXPECT_LE(plan.diagnosis.predicted.declared.nfmin_db, rings.predicted.declared.nfmin_db);
  EXPECT_LE(plan.diagnosis.predicted.declared.rn_ohm, rings.predicted.declared.rn_ohm);
  EXPECT_LE(plan.ratio_to_usual, criterion_of(kSiGeBjt1GHz, two_rings, plan.reference));
  int on_rim = 0;
  for (const CDouble& g : plan.points) on_rim += std::abs(g) > kDefaultMaxGamma - 1e-9 ? 1 : 0;
  EXPECT_LT(on_rim, 10);
}

// The Monte Carlo spread of refits at the planned points confirms the
// predicted uncertainties, and the criterion of the spreads confirms that
// the plan is no worse than the best usual pattern (1,000 sets each, the
// same seed for both; each spread has a standard error of 2.2 %, the
// bounds allow three of them on a ratio). The pHEMT at 2 GHz is left out:
// its NFmin of 0.25 dB and |Gopt| of 0.75 are so near their bounds that
// the fit is not linear over 0.05 dB of noise (its spreads exceed the
// linear prediction by 20 to 25 %, planned or not).
TEST(Planner, MonteCarloConfirmsThePlannedPattern) {
  const std::vector<CDouble> candidates = candidate_grid(kDefaultMaxGamma, kDefaultGridSteps);
  const MeasurementUncertainty sigma;
  std::uint64_t seed = 4242;
  for (const ShownParameters& device :
       {kSiGeBjt1GHz, kPhemt58GHz, kPhemt10GHz, kDefaultPlanningDevice}) {
    for (int k : {7, 12}) {
      SCOPED_TRACE(::testing::Message() << k << " points, device NFmin " << device.nfmin_db);
      const NoiseParameters truth = noise_parameters_of_shown(device);
      const Plan plan = plan_points(device, candidates, grid_request(k));
      ASSERT_TRUE(plan.ok);
      const MonteCarloSpread planned =
          monte_carlo_spread(nominal_points(plan.points), truth, sigma, 1000, seed);
      const MonteCarloSpread usual =
          monte_carlo_spread(nominal_points(plan.usual.points), truth, sigma, 1000, seed);
      double planned_worst = 0.0;
      double usual_worst = 0.0;
      for (int q = 0; q < kUnknowns; ++q) {
        EXPECT_NEAR(component(planned, q) / component(plan.diagnosis.predicted.declared, q), 1.0,
                    0.1)
            << kNames[q];
        planned_worst =
            std::fmax(planned_worst, component(planned, q) / component(plan.reference, q));
        usual_worst = std::fmax(usual_worst, component(usual, q) / component(plan.reference, q));
      }
      EXPECT_LE(planned_worst, usual_worst * 1.07);
      ++seed;
    }
  }
}

// Listed candidates: the usual patterns are moved to their nearest
// candidates, so the best one and the plan use candidates only.
TEST(Planner, ListedCandidatesPlaceTheUsualPatternsOnThem) {
  std::vector<CDouble> candidates;
  for (int i = 0; i < 300; ++i) {
    // A spiral of tuner states out to 0.75.
    candidates.push_back(nf::testing::polar_deg(0.75 * std::sqrt((i + 0.5) / 300.0), 137.5 * i));
  }
  PlanRequest request;
  request.points = 9;
  const Plan plan = plan_points(kPhemt58GHz, candidates, request);
  ASSERT_TRUE(plan.ok);
  EXPECT_TRUE(plan.added.empty());
  ASSERT_EQ(plan.usual.points.size(), 9u);
  for (const CDouble& g : plan.usual.points) {
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), g), candidates.end());
  }
  for (std::size_t i = 0; i < plan.points.size(); ++i) {
    EXPECT_EQ(plan.points[i], candidates[static_cast<std::size_t>(plan.chosen[i])]);
  }
  EXPECT_LE(plan.ratio_to_usual, plan.usual.ratio);
  // The nearest candidates are those a full search finds.
  std::vector<char> usable(candidates.size(), 1);
  std::vector<char> taken(candidates.size(), 0);
  StopPoll poll;
  const CandidateCells cells = sort_into_cells(candidates, usable);
  const std::vector<CDouble> pattern = usual_points(plan.usual.shape);
  const std::vector<int> near = nearest_distinct(cells, candidates, pattern, taken, poll);
  ASSERT_EQ(near.size(), pattern.size());
  std::vector<char> used(candidates.size(), 0);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    double best = 1e9;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (!used[c]) best = std::fmin(best, std::abs(candidates[c] - pattern[i]));
    }
    EXPECT_EQ(std::abs(candidates[static_cast<std::size_t>(near[i])] - pattern[i]), best);
    used[static_cast<std::size_t>(near[i])] = 1;
  }
}

// A stop check is asked within a few hundred trials and ends the planning
// at once.
TEST(Planner, AStopCheckEndsThePlanning) {
  std::vector<CDouble> candidates;
  for (int i = 0; i < 20000; ++i) {
    candidates.push_back(nf::testing::polar_deg(0.8 * std::sqrt((i + 0.5) / 20000.0), 137.5 * i));
  }
  struct Count {
    int asked = 0;
    int stop_at = 0;
  };
  for (int stop_at : {1, 5, 40}) {
    Count count{0, stop_at};
    StopCheck check{[](void* c) {
                      Count& n = *static_cast<Count*>(c);
                      return ++n.asked >= n.stop_at;
                    },
                    &count};
    PlanRequest request;
    request.points = 12;
    request.stop = &check;
    const Plan plan = plan_points(kDefaultPlanningDevice, candidates, request);
    EXPECT_TRUE(plan.stopped);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(count.asked, stop_at);
  }
  // Unstopped, the same plan asks all along.
  Count count{0, 1 << 30};
  StopCheck check{[](void* c) {
                    ++static_cast<Count*>(c)->asked;
                    return false;
                  },
                  &count};
  PlanRequest request;
  request.points = 12;
  request.stop = &check;
  const Plan plan = plan_points(kDefaultPlanningDevice, candidates, request);
  EXPECT_TRUE(plan.ok);
  EXPECT_FALSE(plan.stopped);
  EXPECT_GT(count.asked, 100);
}

TEST(Planner, RefusesWhatCannotBePlanned) {
  const std::vector<CDouble> candidates = candidate_grid(kDefaultMaxGamma, kDefaultGridSteps);
  EXPECT_EQ(candidates.size(), 473u);
  EXPECT_FALSE(plan_points(kDefaultPlanningDevice, candidates, grid_request(3)).ok);
  const std::vector<CDouble> five(candidates.begin(), candidates.begin() + 5);
  PlanRequest six;
  six.points = 6;
  EXPECT_FALSE(plan_points(kDefaultPlanningDevice, five, six).ok);
  // Candidates on one circle give no regular design.
  const std::vector<CDouble> ring = nf::testing::centre_ring(9, 0.5, 0.0);
  const std::vector<CDouble> only_ring(ring.begin() + 1, ring.end());
  EXPECT_FALSE(plan_points(kDefaultPlanningDevice, only_ring, six).ok);
}

// The grid's points are as the template writes them: three decimals of
// the magnitude unless more keep it within the reach and below 1 in single
// precision.
TEST(Planner, GridPointsAreWrittenWithinTheReach) {
  for (double reach : {0.8, 0.7777, 0.9999, 0.99999996}) {
    SCOPED_TRACE(reach);
    for (const CDouble& g : candidate_grid(reach, kDefaultGridSteps)) {
      const WrittenPoint w = written_point(g, reach);
      EXPECT_EQ(w.value, g);
      EXPECT_LE(std::strtod(w.magnitude.c_str(), nullptr), reach);
      EXPECT_LT(static_cast<float>(std::strtod(w.magnitude.c_str(), nullptr)), 1.0f);
      EXPECT_GE(w.magnitude.size() - w.magnitude.find('.') - 1, 3u);
    }
  }
  EXPECT_EQ(written_point(CDouble(0.9999, 0.0), 0.9999).magnitude, "0.9999");
  EXPECT_EQ(written_point(CDouble(0.0, 0.25), 0.8).angle, "90.00");
  EXPECT_EQ(written_point(CDouble(0.0, 0.0), 0.8).angle, "0.00");
}

}  // namespace
}  // namespace nf::report
