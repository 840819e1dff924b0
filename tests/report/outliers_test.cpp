// Outliers: a planted bad measurement is flagged by its leave-one-out error
// and dropped, clean data loses nothing, and the rule never goes below five
// measurements.
#include "report/outliers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pattern_points.h"
#include "report/normal_deviates.h"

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

}  // namespace
}  // namespace nf::report
