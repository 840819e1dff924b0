// Outliers: a planted bad measurement is flagged by its leave-one-out error
// and dropped, clean data loses nothing, and the rule never goes below five
// measurements.
#include "report/computing/outliers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pattern_points.h"
#include "report/vocabulary/normal_deviates.h"

namespace nf::report {
namespace {

// Twelve tuner points of a device with a normal noise-figure error of
// 0.02 dB (within the declared 0.05 dB).
std::vector<SourcePoint> measured(int n, std::uint64_t seed) {
  std::vector<SourcePoint> points =
      nf::testing::exact_points(nf::testing::kDevices[0], nf::testing::tuner_pattern(n));
  NormalDeviates normal(seed);
  for (SourcePoint& p : points) p.nf_db += 0.02 * normal.next();
  return points;
}

TEST(Outliers, APlantedBadPointIsFlaggedAndDropped) {
  for (int bad : {0, 5, 9}) {
    SCOPED_TRACE(bad);
    std::vector<SourcePoint> points = measured(12, 31);
    points[static_cast<std::size_t>(bad)].nf_db += 0.4;
    const OutlierScan scan = scan_outliers(points, {}, {}, {});
    EXPECT_EQ(scan.worst, bad);
    for (int i = 0; i < 12; ++i) {
      const PointTest& t = scan.points[static_cast<std::size_t>(i)];
      EXPECT_TRUE(t.evaluated);
      EXPECT_GT(t.spread_db, 0.05);  // at least the declared noise-figure uncertainty
      EXPECT_NEAR(t.ratio, std::fabs(t.error_db) / t.spread_db, 1e-12);
      EXPECT_EQ(t.flagged, t.ratio > kOutlierFactor);
    }
    EXPECT_TRUE(scan.points[static_cast<std::size_t>(bad)].flagged);
    EXPECT_GT(scan.points[static_cast<std::size_t>(bad)].error_db, 0.3);

    const OutlierRejection r = reject_outliers(points, {}, {});
    ASSERT_EQ(r.dropped.size(), 1u);
    EXPECT_EQ(r.dropped[0].index, bad);
    EXPECT_FALSE(r.use[static_cast<std::size_t>(bad)]);
    EXPECT_EQ(r.last_scan.flagged, 0);
    ASSERT_EQ(r.fit.outcome, FitOutcome::converged);
    // The refit without it recovers the device within its uncertainty.
    const ShownParameters fitted = shown_parameters(r.fit.parameters);
    EXPECT_NEAR(fitted.rn_ohm, nf::testing::kDevices[0].rn_ohm, 0.5);
    EXPECT_NEAR(fitted.nfmin_db, nf::testing::kDevices[0].nfmin_db, 0.05);
  }
}

TEST(Outliers, CleanMeasurementsLoseNothing) {
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    const OutlierRejection r = reject_outliers(measured(12, seed), {}, {});
    EXPECT_TRUE(r.dropped.empty()) << seed;
    EXPECT_EQ(r.fit.outcome, FitOutcome::converged);
  }
}

TEST(Outliers, TwoBadPointsGoWorstFirstAndFiveMeasurementsStay) {
  std::vector<SourcePoint> points = measured(12, 8);
  points[3].nf_db += 0.3;
  points[7].nf_db -= 0.6;
  const OutlierRejection r = reject_outliers(points, {}, {});
  ASSERT_EQ(r.dropped.size(), 2u);
  EXPECT_EQ(r.dropped[0].index, 7);
  EXPECT_EQ(r.dropped[1].index, 3);

  // Six measurements, two of them bad: one may go, then five stay.
  std::vector<SourcePoint> six = measured(6, 9);
  six[1].nf_db += 0.5;
  six[4].nf_db += 0.8;
  const OutlierRejection few = reject_outliers(six, {}, {});
  EXPECT_EQ(few.dropped.size(), 1u);
  int kept = 0;
  for (int i = 0; i < 6; ++i) kept += few.use[static_cast<std::size_t>(i)] ? 1 : 0;
  EXPECT_EQ(kept, 5);

  // Four points cannot be tested: a fit without one would have three.
  const OutlierScan four = scan_outliers(std::span(six).first(4), {}, {}, {});
  EXPECT_EQ(four.worst, -1);
  EXPECT_FALSE(four.points[0].evaluated);
}

// A random pattern of count points uniform over |Gs| <= 0.8, the device's
// noise figures with a normal error of noise_db; every tenth of the first
// 10 * spoiled points 0.5 dB high.
std::vector<SourcePoint> random_pattern(const ShownParameters& device, int count, double noise_db,
                                        int spoiled, std::uint64_t seed) {
  NormalDeviates normal(seed);
  nf::testing::Noise uniform(seed + 1);
  std::vector<nf::testing::CDouble> pattern;
  for (int i = 0; i < count; ++i) {
    const double mag = 0.8 * std::sqrt(0.5 + 0.5 * uniform.next(1.0));
    pattern.push_back(nf::testing::polar_deg(mag, 180.0 * uniform.next(1.0)));
  }
  std::vector<SourcePoint> points = nf::testing::exact_points(device, pattern);
  for (int i = 0; i < count; ++i) {
    SourcePoint& p = points[static_cast<std::size_t>(i)];
    p.nf_db += noise_db * normal.next() + (i % 10 == 0 && i / 10 < spoiled ? 0.5 : 0.0);
  }
  return points;
}

// The outlier test by its definition: every used point's fit without it made
// from scratch, and that fit's covariance from the others.
OutlierScan scan_by_refits(std::span<const SourcePoint> points, std::span<const bool> use,
                           const MeasurementUncertainty& sigma, double k) {
  OutlierScan scan;
  scan.points.assign(points.size(), PointTest{});
  std::vector<SourcePoint> others;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!use.empty() && !use[i]) continue;
    others.clear();
    for (std::size_t j = 0; j < points.size(); ++j) {
      if (j != i && (use.empty() || use[j])) others.push_back(points[j]);
    }
    const LeastSquaresFit fit = fit_least_squares(others);
    if (fit.outcome != FitOutcome::converged) continue;
    const SourcePoint& s = points[i];
    const Uncertainties u = propagate_uncertainty(others, fit.parameters, sigma);
    PointTest& t = scan.points[i];
    t.evaluated = true;
    t.error_db = s.nf_db - model_noise_figure_db(fit.parameters, s.g, s.b);
    t.spread_db = std::sqrt(
        effective_variance(fit.parameters, s.g, s.b, sigma.sigma_nf_db, sigma.sigma_gamma) +
        modelled_variance_db(u, fit.parameters, s.g, s.b));
    t.ratio = std::fabs(t.error_db) / t.spread_db;
    t.flagged = t.ratio > k;
    if (t.flagged) {
      ++scan.flagged;
      if (scan.worst < 0 || t.ratio > scan.points[static_cast<std::size_t>(scan.worst)].ratio) {
        scan.worst = static_cast<int>(i);
      }
    }
  }
  return scan;
}

// The test's numbers against those of the definition: the prediction error
// to 5e-9 of the noise figure (what the fits determine, see
// LeaveOneOut.SeriesEqualsRefitsWithoutEachPoint), the spread to 1e-6 of
// itself, the ratio as those allow, the flag wherever the ratio is not
// within 1e-6 of k.
void expect_same_test(const PointTest& fast, const PointTest& refit, const SourcePoint& s,
                      const std::string& where) {
  ASSERT_EQ(fast.evaluated, refit.evaluated) << where;
  if (!refit.evaluated) return;
  EXPECT_LE(std::fabs(fast.error_db - refit.error_db), 5e-9 * s.nf_db) << where;
  EXPECT_LE(std::fabs(fast.spread_db - refit.spread_db), 1e-6 * refit.spread_db) << where;
  // The ratio moves with both: by the error's tolerance over the spread.
  EXPECT_LE(std::fabs(fast.ratio - refit.ratio),
            1e-6 * refit.ratio + 5e-9 * s.nf_db / refit.spread_db)
      << where;
  if (std::fabs(refit.ratio - kOutlierFactor) > 1e-6) {
    EXPECT_EQ(fast.flagged, refit.flagged) << where;
  }
}

struct ManyPointsCase {
  int count;
  int spoiled;
  MeasurementUncertainty sigma;
};

// Beyond kRefitUpTo points the test takes the leave-one-out series and the
// first-order covariances; its numbers are those of fits made again.
TEST(Outliers, TheTestOfManyPointsEqualsRefitsWithoutEachPoint) {
  const ManyPointsCase cases[] = {
      {150, 5, {0.05, 0.0}},
      {400, 12, {0.01, 0.002}},
      {1000, 0, {0.005, 0.0}},
  };
  for (const ManyPointsCase& c : cases) {
    const std::vector<SourcePoint> points =
        random_pattern(nf::testing::kDevices[1], c.count, c.sigma.sigma_nf_db, c.spoiled,
                       static_cast<std::uint64_t>(c.count));
    const OutlierScan fast = scan_outliers(points, {}, c.sigma, {});
    const OutlierScan refit = scan_by_refits(points, {}, c.sigma, kOutlierFactor);
    int flagged_spoiled = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::string where = std::to_string(c.count) + " points, point " + std::to_string(i);
      expect_same_test(fast.points[i], refit.points[i], points[i], where);
      if (i % 10 == 0 && static_cast<int>(i / 10) < c.spoiled && fast.points[i].flagged) {
        ++flagged_spoiled;
      }
    }
    EXPECT_EQ(fast.worst, refit.worst) << c.count;
    EXPECT_EQ(flagged_spoiled, c.spoiled) << c.count;  // every spoiled point is found
  }
}

// The rounds of the rejection over many points (each tests only the points
// that could be the worst) drop the points the rule drops, in its order,
// with the numbers of the definition.
TEST(Outliers, RejectionOfManyPointsEqualsRoundsOfRefits) {
  const MeasurementUncertainty sigma{0.01, 0.0};
  const std::vector<SourcePoint> points =
      random_pattern(nf::testing::kDevices[3], 160, sigma.sigma_nf_db, 14, 5);
  const OutlierRejection fast = reject_outliers(points, sigma, {});
  // The rule, round by round, by its definition.
  std::vector<bool> kept_flags(points.size(), true);
  std::vector<DroppedPoint> dropped;
  int kept = static_cast<int>(points.size());
  for (;;) {
    const std::unique_ptr<bool[]> use = std::make_unique<bool[]>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) use[i] = kept_flags[i];
    const OutlierScan scan = scan_by_refits(points, std::span<const bool>(use.get(), points.size()),
                                            sigma, kOutlierFactor);
    if (scan.worst < 0 || kept - 1 < kMinKeptMeasurements) break;
    const PointTest& t = scan.points[static_cast<std::size_t>(scan.worst)];
    dropped.push_back({scan.worst, t.error_db, t.spread_db, t.ratio});
    kept_flags[static_cast<std::size_t>(scan.worst)] = false;
    --kept;
  }
  ASSERT_EQ(fast.dropped.size(), dropped.size());
  EXPECT_GE(dropped.size(), 14u);
  for (std::size_t k = 0; k < dropped.size(); ++k) {
    const DroppedPoint& a = fast.dropped[k];
    const DroppedPoint& b = dropped[k];
    EXPECT_EQ(a.index, b.index) << "round " << k;
    EXPECT_LE(std::fabs(a.ratio - b.ratio), 1e-6 * b.ratio) << "round " << k;
    EXPECT_LE(std::fabs(a.error_db - b.error_db), 1e-8) << "round " << k;
  }
  EXPECT_EQ(fast.use, kept_flags);
  EXPECT_EQ(fast.last_scan.flagged, 0);
}

}  // namespace
}  // namespace nf::report
