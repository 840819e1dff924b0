// The pattern's diagnosis: the named singular patterns (exact and as filed,
// rounded to three decimals of magnitude and one of angle), the condition
// number, and the warnings of a clustered pattern.
#include "report/computing/pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pattern_points.h"

namespace nf::report {
namespace {

using nf::testing::CDouble;
using nf::testing::exact_points;
using nf::testing::polar_deg;

// A pattern as the measurement file holds it.
std::vector<CDouble> as_filed(const std::vector<CDouble>& pattern) {
  std::vector<CDouble> filed;
  for (const CDouble& g : pattern) {
    const double mag = std::round(std::abs(g) * 1000.0) / 1000.0;
    const double deg = std::round(std::arg(g) * 1800.0 / nf::testing::kPi) / 10.0;
    filed.push_back(polar_deg(mag, deg));
  }
  return filed;
}

std::vector<CDouble> on_circle(CDouble centre, double radius, int n, double first_deg) {
  std::vector<CDouble> pattern;
  for (int i = 0; i < n; ++i) pattern.push_back(centre + polar_deg(radius, first_deg + 47.0 * i));
  return pattern;
}

std::vector<CDouble> on_line(CDouble point, double deg, int n) {
  std::vector<CDouble> pattern;
  for (int i = 0; i < n; ++i) pattern.push_back(point + polar_deg(-0.6 + 0.2 * i, deg));
  return pattern;
}

struct NamedCase {
  const char* name;
  std::vector<CDouble> pattern;
  PatternKind kind;
  const char* message;
};

TEST(PatternDiagnosis, NamesThePatternsThatCannotDetermineTheParameters) {
  const NamedCase cases[] = {
      {"eight on |Gamma_s| = 0.5", on_circle(0.0, 0.5, 8, 10.0), PatternKind::one_centred_circle,
       "all points lie on the circle |Gamma_s| = 0.50: add a point off the circle |Gamma_s| = "
       "0.50"},
      {"six on the real axis", on_line(0.0, 0.0, 6), PatternKind::real_axis,
       "all points lie on the real axis of the reflection plane: add a point off the real axis"},
      {"five on a slanted line", on_line(CDouble(0.1, 0.2), 30.0, 5), PatternKind::straight_line,
       "all points lie on one straight line of the reflection plane (through -0.06+0.11j at 30.0 "
       "deg): add a point off that line"},
      {"six on an off-centre circle", on_circle(polar_deg(0.3, 45.0), 0.35, 6, 0.0),
       PatternKind::general_circle,
       "all points lie on one circle of the reflection plane (centre 0.30 at 45.0 deg, radius "
       "0.35): add a point off that circle"},
      {"four points, the fourth on the circle of the other three",
       on_circle(polar_deg(0.2, -120.0), 0.5, 4, 30.0), PatternKind::general_circle,
       "all points lie on one circle of the reflection plane (centre 0.20 at -120.0 deg, radius "
       "0.50): add a point off that circle"},
  };
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool filed : {false, true}) {
      const std::vector<CDouble> pattern = filed ? as_filed(c.pattern) : c.pattern;
      const PatternDiagnosis d = diagnose_pattern(exact_points(nf::testing::kDevices[0], pattern));
      EXPECT_EQ(d.kind, c.kind) << (filed ? "as filed" : "exact");
      EXPECT_FALSE(d.determines_parameters());
      if (!filed) {
        EXPECT_EQ(d.message, c.message);
        // The rank test agrees: the linear system is singular to rounding.
        EXPECT_GT(d.condition, kSingularCondition);
      }
    }
    // The fit cannot determine them either: it fails, or its uncertainty is
    // not defined.
    const std::vector<SourcePoint> points = exact_points(nf::testing::kDevices[0], c.pattern);
    const Uncertainties u =
        propagate_uncertainty(points, noise_parameters_of_shown(nf::testing::kDevices[0]), {});
    EXPECT_FALSE(u.ok && u.declared.rn_ohm < 1e3);
  }
}

TEST(PatternDiagnosis, APointOffTheCurveMakesThePatternSpread) {
  std::vector<CDouble> pattern = on_circle(0.0, 0.5, 8, 10.0);
  pattern.push_back(polar_deg(0.2, 30.0));
  const PatternDiagnosis d = diagnose_pattern(exact_points(nf::testing::kDevices[0], pattern));
  EXPECT_EQ(d.kind, PatternKind::spread);
  EXPECT_TRUE(d.message.empty());
  EXPECT_LT(d.condition, 100.0);
  // A point just beyond the tolerance already counts: the geometric test is
  // not looser than stated.
  std::vector<CDouble> almost = on_circle(0.0, 0.5, 8, 10.0);
  almost[3] *= 1.0 + 3.0 * kOnCurveTolerance / 0.5;
  EXPECT_EQ(diagnose_pattern(exact_points(nf::testing::kDevices[0], almost)).kind,
            PatternKind::spread);
}

TEST(PatternDiagnosis, FewerThanFourPointsAreNamed) {
  const std::vector<CDouble> three = {0.0, polar_deg(0.5, 0.0), polar_deg(0.5, 90.0)};
  const PatternDiagnosis d = diagnose_pattern(exact_points(nf::testing::kDevices[0], three));
  EXPECT_EQ(d.kind, PatternKind::too_few_points);
  EXPECT_EQ(d.message,
            "3 points cannot determine the four noise parameters: at least 4 are needed");
}

TEST(PatternDiagnosis, WarnsOfAClusteredPatternAndNotOfASpreadOne) {
  // Eight points within 0.1 of Gopt.
  const ShownParameters device = nf::testing::kDevices[0];
  const CDouble gopt = polar_deg(device.gamma_opt_mag, device.gamma_opt_deg);
  std::vector<CDouble> cluster{gopt};
  for (int i = 0; i < 7; ++i) cluster.push_back(gopt + polar_deg(0.1 - 0.04 * (i % 2), 51.4 * i));
  const NoiseParameters p = noise_parameters_of_shown(device);
  const PatternDiagnosis clustered = diagnose_pattern(exact_points(device, cluster), p, {});
  EXPECT_EQ(clustered.kind, PatternKind::spread);
  ASSERT_TRUE(clustered.has_prediction);
  ASSERT_TRUE(clustered.predicted.ok);
  EXPECT_GT(clustered.predicted.declared.rn_ohm, kRnWarnRelative * device.rn_ohm);
  ASSERT_EQ(clustered.warnings.size(), 2u);
  EXPECT_EQ(clustered.warnings[0].kind, PatternWarningKind::rn_uncertainty);
  EXPECT_EQ(clustered.warnings[1].kind, PatternWarningKind::gamma_opt_mag_uncertainty);
  for (const PatternWarning& w : clustered.warnings) {
    EXPECT_NE(w.text.find("the points span too little of the chart"), std::string::npos) << w.text;
  }
  EXPECT_NE(clustered.warnings[0].text.find("above 20 %"), std::string::npos);

  const PatternDiagnosis spread =
      diagnose_pattern(exact_points(device, nf::testing::tuner_pattern(12)), p, {});
  EXPECT_TRUE(spread.predicted.ok);
  EXPECT_TRUE(spread.warnings.empty());
  EXPECT_LT(spread.condition, clustered.condition);
}

// The span from the convex hull equals the largest distance between two
// points, found by comparing every pair, on random sets of many shapes:
// uniform over a disc, on one circle (every point on the hull), on a line,
// clusters with repeated points, and sets of one to three points.
TEST(Pattern, SpanFromTheHullEqualsTheLargestPairwiseDistance) {
  nf::testing::Noise noise(2027);
  const auto uniform = [&noise] { return 0.5 + 0.5 * noise.next(1.0); };
  int sets = 0;
  int exact = 0;
  for (int shape = 0; shape < 5; ++shape) {
    for (int n : {1, 2, 3, 4, 5, 17, 100, 731}) {
      for (int repeat = 0; repeat < 4; ++repeat) {
        std::vector<CDouble> gamma;
        for (int i = 0; i < n; ++i) {
          const double a = 2.0 * nf::testing::kPi * uniform();
          switch (shape) {
            case 0:  // a disc
              gamma.push_back(std::polar(0.9 * std::sqrt(uniform()), a));
              break;
            case 1:  // a circle off the centre
              gamma.push_back(CDouble(0.2, -0.1) + std::polar(0.5, a));
              break;
            case 2:  // a straight line
              gamma.push_back(CDouble(-0.6, 0.3) + (1.2 * uniform()) * CDouble(0.8, -0.6));
              break;
            case 3:  // three clusters, points repeated
              gamma.push_back(i % 5 == 0 && i > 0 ? gamma.back()
                                                  : polar_deg(0.6, 120.0 * (i % 3)) +
                                                        std::polar(0.01 * uniform(), a));
              break;
            default:  // a square grid: many points on the hull's edges
              gamma.push_back(CDouble(0.1 * (i % 9) - 0.4, 0.1 * ((i / 9) % 9) - 0.4));
              break;
          }
        }
        std::vector<SourcePoint> points;
        for (const CDouble& g : gamma) points.push_back(source_point(g, 1.0));
        double pairwise = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
          for (std::size_t j = i + 1; j < points.size(); ++j) {
            pairwise =
                std::fmax(pairwise, std::norm(source_gamma(points[i]) - source_gamma(points[j])));
          }
        }
        pairwise = std::sqrt(pairwise);
        const double hull = pattern_span(points);
        ++sets;
        exact += hull == pairwise ? 1 : 0;
        EXPECT_NEAR(hull, pairwise, 1e-14 * std::fmax(pairwise, 1.0))
            << "shape " << shape << ", " << n << " points, repeat " << repeat;
        if (n >= kUnknowns) {
          EXPECT_EQ(diagnose_pattern(points).span, hull);
        }
      }
    }
  }
  std::printf("  %d sets, %d of them to the bit\n", sets, exact);
}

}  // namespace
}  // namespace nf::report
