// The uncertainties of the fitted parameters: the linear propagation against
// finite differences of real refits, the residual estimate, the Monte Carlo
// spread, and the calibration of the linear figures against that spread.
#include "report/computing/uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "parameter_components.h"
#include "pattern_points.h"
#include "report/computing/monte_carlo.h"
#include "report/vocabulary/normal_deviates.h"

namespace nf::report {
namespace {

using nf::testing::CDouble;
using nf::testing::component;
using nf::testing::exact_points;
using nf::testing::kDevices;
using nf::testing::kNames;
using nf::testing::polar_deg;

ShownParameters refit(std::vector<SourcePoint> points) {
  const LeastSquaresFit fit = fit_least_squares(points);
  EXPECT_EQ(fit.outcome, FitOutcome::converged);
  return shown_parameters(fit.parameters);
}

// Well-spread patterns of 4, 7 and 12 points: the centre and a triangle at
// 0.8 (tuner points 0, 4, 5, 6), and the first 7 and 12 tuner points.
std::vector<CDouble> spread_pattern(int n) {
  if (n == 4) return {0.0, polar_deg(0.8, 60.0), polar_deg(0.8, 180.0), polar_deg(0.8, -60.0)};
  return nf::testing::tuner_pattern(n);
}

// The oracle: the sensitivity of the refitted parameters to each measured
// noise figure by central differences of real refits, and the variance of
// each noise figure from central differences of the reflection-form model in
// Gamma_s; the covariance is then sum_i v_i s_i s_i^T.
TEST(LinearUncertainty, AgreesWithFiniteDifferencesOfRefits) {
  const MeasurementUncertainty cases[] = {{0.05, 0.0}, {0.02, 0.01}};
  for (const ShownParameters& device : kDevices) {
    const nf::testing::Device d = nf::testing::device_of(device);
    for (int n : {4, 7, 12}) {
      const std::vector<CDouble> pattern = spread_pattern(n);
      const std::vector<SourcePoint> points = exact_points(device, pattern);
      const NoiseParameters truth = noise_parameters_of_shown(device);
      for (const MeasurementUncertainty& sigma : cases) {
        double expected[kUnknowns] = {};
        for (int i = 0; i < n; ++i) {
          constexpr double h = 1e-4;
          std::vector<SourcePoint> up = points, down = points;
          up[static_cast<std::size_t>(i)].nf_db += h;
          down[static_cast<std::size_t>(i)].nf_db -= h;
          const ShownParameters a = refit(up), b = refit(down);
          // The source error carried into the measured noise figure.
          const auto nf_at = [&](CDouble g) {
            return nf::testing::noise_figure_db(d, std::abs(g),
                                                std::arg(g) * 180.0 / 3.141592653589793);
          };
          const CDouble g = pattern[static_cast<std::size_t>(i)];
          constexpr double e = 1e-6;
          const double dre = (nf_at(g + e) - nf_at(g - e)) / (2 * e);
          const double dim = (nf_at(g + CDouble(0, e)) - nf_at(g - CDouble(0, e))) / (2 * e);
          const double v = sigma.sigma_nf_db * sigma.sigma_nf_db +
                           sigma.sigma_gamma * sigma.sigma_gamma * (dre * dre + dim * dim);
          for (int k = 0; k < kUnknowns; ++k) {
            const double s = (component(a, k) - component(b, k)) / (2 * h);
            expected[k] += v * s * s;
          }
        }
        const Uncertainties u = propagate_uncertainty(points, truth, sigma);
        ASSERT_TRUE(u.ok);
        for (int k = 0; k < kUnknowns; ++k) {
          EXPECT_NEAR(component(u.declared, k), std::sqrt(expected[k]),
                      1e-3 * std::sqrt(expected[k]))
              << kNames[k] << ", " << n << " points, device NFmin " << device.nfmin_db
              << " dB, sigma_gamma " << sigma.sigma_gamma;
          EXPECT_NEAR(u.covariance[k][k], expected[k], 2e-3 * expected[k]);
        }
      }
    }
  }
}

TEST(LinearUncertainty, ResidualEstimateScalesTheDeclaredOneByTheResidualSpread) {
  const ShownParameters device = kDevices[0];
  std::vector<SourcePoint> points = exact_points(device, nf::testing::tuner_pattern(9));
  nf::testing::Noise noise(7);
  for (SourcePoint& p : points) p.nf_db += noise.next(0.08);
  const LeastSquaresFit fit = fit_least_squares(std::span<const SourcePoint>(points.data(), 9));
  ASSERT_EQ(fit.outcome, FitOutcome::converged);
  const Uncertainties u = propagate_uncertainty(points, fit.parameters, {0.05, 0.0});
  ASSERT_TRUE(u.ok);
  ASSERT_TRUE(u.has_residual_estimate);
  EXPECT_EQ(u.degrees_of_freedom, 5);
  double sum = 0.0;
  for (const SourcePoint& p : points) {
    const double e = p.nf_db - model_noise_figure_db(fit.parameters, p.g, p.b);
    sum += e * e;
  }
  EXPECT_NEAR(u.residual_sigma_db, std::sqrt(sum / 5.0), 1e-12);
  const double factor = u.residual_sigma_db / 0.05;
  for (int k = 0; k < kUnknowns; ++k) {
    EXPECT_NEAR(component(u.from_residuals, k), factor * component(u.declared, k),
                1e-9 * component(u.declared, k));
  }

  // The square system of four points has no residual estimate.
  const std::vector<SourcePoint> four = exact_points(device, spread_pattern(4));
  const Uncertainties square = propagate_uncertainty(four, noise_parameters_of_shown(device), {});
  EXPECT_TRUE(square.ok);
  EXPECT_FALSE(square.has_residual_estimate);
}

// The uncertainties of other measured values at the same points, made from
// those of the points as measured (with_measured_values, as the pattern's
// prediction takes them from the fit's), are propagate_uncertainty's to the
// bit: unweighted and weighted, with and without a source uncertainty, for
// the fit's parameters and for parameters away from the fit, and where the
// pattern does not determine the parameters.
TEST(LinearUncertainty, OtherMeasuredValuesAtTheSamePointsGiveThePropagationsBits) {
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const auto expect_same = [&](const Uncertainties& a, const Uncertainties& b, int trial) {
    ASSERT_EQ(a.ok, b.ok) << trial;
    ASSERT_EQ(a.has_residual_estimate, b.has_residual_estimate) << trial;
    EXPECT_EQ(a.degrees_of_freedom, b.degrees_of_freedom) << trial;
    EXPECT_TRUE(same(a.residual_sigma_db, b.residual_sigma_db)) << trial;
    for (int k = 0; k < kUnknowns; ++k) {
      EXPECT_TRUE(same(component(a.declared, k), component(b.declared, k))) << trial;
      EXPECT_TRUE(same(component(a.from_residuals, k), component(b.from_residuals, k))) << trial;
      for (int j = 0; j < kUnknowns; ++j) {
        EXPECT_TRUE(same(a.covariance[k][j], b.covariance[k][j])) << trial;
        EXPECT_TRUE(same(a.admittance_covariance[k][j], b.admittance_covariance[k][j])) << trial;
      }
    }
  };
  nf::testing::Noise noise(41);
  std::vector<CDouble> circle;
  for (int i = 0; i < 8; ++i) circle.push_back(polar_deg(0.5, 45.0 * i));
  for (int trial = 0; trial < 24; ++trial) {
    const ShownParameters device = kDevices[trial % 3];
    const std::vector<CDouble> pattern =
        trial == 23 ? circle : nf::testing::tuner_pattern(5 + trial % 8);
    std::vector<SourcePoint> measured = exact_points(device, pattern);
    for (SourcePoint& p : measured) {
      p.nf_db += noise.next(0.05);
      if (trial % 4 == 1) p.u_db = 0.03 + std::fabs(noise.next(0.03));
    }
    std::vector<SourcePoint> other = measured;
    for (SourcePoint& p : other) p.nf_db += noise.next(0.2);
    const MeasurementUncertainty sigma{0.05, trial % 3 == 2 ? 0.01 : 0.0};
    NoiseParameters p = noise_parameters_of_shown(device);
    if (trial % 2 == 1) p.rn *= 1.1;
    const Uncertainties at_measured = propagate_uncertainty(measured, p, sigma);
    expect_same(with_measured_values(at_measured, other, p), propagate_uncertainty(other, p, sigma),
                trial);
    if (trial == 23) {
      EXPECT_FALSE(at_measured.ok);
    }
    if (trial == 0) {
      EXPECT_TRUE(at_measured.has_residual_estimate);
    }
  }
}

TEST(LinearUncertainty, RefusesAPatternThatDoesNotDetermineTheParameters) {
  std::vector<CDouble> circle;
  for (int i = 0; i < 8; ++i) circle.push_back(polar_deg(0.5, 45.0 * i));
  const std::vector<SourcePoint> points = exact_points(kDevices[0], circle);
  const Uncertainties u = propagate_uncertainty(points, noise_parameters_of_shown(kDevices[0]), {});
  EXPECT_FALSE(u.ok);
}

TEST(NormalDeviates, HaveZeroMeanAndUnitVarianceAndRepeatForASeed) {
  NormalDeviates normal(2024);
  constexpr int kDraws = 200000;
  double sum = 0.0, squares = 0.0, beyond_two = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    const double z = normal.next();
    sum += z;
    squares += z * z;
    if (std::fabs(z) > 1.959964) beyond_two += 1.0;
  }
  // Standard errors: mean 1/sqrt(n) = 0.0022, variance sqrt(2/n) = 0.0032,
  // tail fraction sqrt(0.05 * 0.95 / n) = 0.0005; the bounds are 4 of them.
  EXPECT_NEAR(sum / kDraws, 0.0, 0.009);
  EXPECT_NEAR(squares / kDraws, 1.0, 0.013);
  EXPECT_NEAR(beyond_two / kDraws, 0.05, 0.002);
  NormalDeviates again(2024), other(2025);
  NormalDeviates first(2024);
  const double a = first.next();
  EXPECT_EQ(a, again.next());
  EXPECT_NE(a, other.next());
}

TEST(MonteCarlo, IsReproducibleForASeedAndChangesWithIt) {
  const ShownParameters device = kDevices[1];
  const std::vector<SourcePoint> points = exact_points(device, spread_pattern(7));
  const NoiseParameters truth = noise_parameters_of_shown(device);
  const MonteCarloSpread a = monte_carlo_spread(points, truth, {}, 200, 99);
  const MonteCarloSpread b = monte_carlo_spread(points, truth, {}, 200, 99);
  const MonteCarloSpread c = monte_carlo_spread(points, truth, {}, 200, 100);
  EXPECT_EQ(a.sets, 200);
  EXPECT_EQ(a.failed, 0);
  EXPECT_EQ(a.rn_ohm.std_dev, b.rn_ohm.std_dev);
  EXPECT_EQ(a.gamma_opt_deg.low, b.gamma_opt_deg.low);
  EXPECT_NE(a.rn_ohm.std_dev, c.rn_ohm.std_dev);
}

// The calibration: over 1,000 simulated sets the spread of the refitted
// parameters against the linear standard uncertainty reported at the truth
// and at the fit of one noisy set. The standard error of a standard
// deviation from 1,000 normal samples is 1/sqrt(2 * 999) = 2.2 % of it, so
// the +-20 % band is nine standard errors wide on each side: a failure is
// a fault of the linearisation, not bad luck. The 95 % interval of a
// near-normal spread is 2 x 1.96 standard deviations wide (within 15 %).
TEST(MonteCarlo, LinearUncertaintiesAreCalibratedOnSpreadPatterns) {
  constexpr int kSets = 1000;
  std::uint64_t seed = 20240501;
  std::string figures;
  for (const ShownParameters& device : kDevices) {
    const NoiseParameters truth = noise_parameters_of_shown(device);
    for (int n : {4, 7, 12}) {
      const std::vector<SourcePoint> points = exact_points(device, spread_pattern(n));
      const MeasurementUncertainty sigma{0.05, 0.0};
      const MonteCarloSpread mc = monte_carlo_spread(points, truth, sigma, kSets, seed++);
      EXPECT_LE(mc.failed, 5);
      const Uncertainties at_truth = propagate_uncertainty(points, truth, sigma);
      ASSERT_TRUE(at_truth.ok);
      std::vector<SourcePoint> noisy = points;
      NormalDeviates normal(seed++);
      for (SourcePoint& p : noisy) p.nf_db += sigma.sigma_nf_db * normal.next();
      const LeastSquaresFit fit = fit_least_squares(
          std::span<const SourcePoint>(noisy.data(), static_cast<std::size_t>(n)));
      ASSERT_EQ(fit.outcome, FitOutcome::converged);
      const Uncertainties at_fit = propagate_uncertainty(noisy, fit.parameters, sigma);
      ASSERT_TRUE(at_fit.ok);
      char line[200];
      std::snprintf(line, sizeof line, "NFmin %.1f dB Rn %.0f ohm, %2d points:", device.nfmin_db,
                    device.rn_ohm, n);
      figures += line;
      for (int k = 0; k < kUnknowns; ++k) {
        const double spread = component(mc, k);
        const double ratio = component(at_truth.declared, k) / spread;
        std::snprintf(line, sizeof line, " %s %.3f", kNames[k], ratio);
        figures += line;
        EXPECT_NEAR(ratio, 1.0, 0.2) << kNames[k] << ", " << n << " points";
        EXPECT_NEAR(component(at_fit.declared, k) / spread, 1.0, 0.2) << kNames[k];
      }
      figures += "\n";
      const ParameterSpread* spreads[] = {&mc.nfmin_db, &mc.rn_ohm, &mc.gamma_opt_mag,
                                          &mc.gamma_opt_deg};
      for (const ParameterSpread* s : spreads) {
        EXPECT_NEAR((s->high - s->low) / (2 * 1.959964 * s->std_dev), 1.0, 0.15);
        EXPECT_LT(s->low, s->mean);
        EXPECT_GT(s->high, s->mean);
      }
    }
  }
  std::printf("linear uncertainty / Monte Carlo spread (1000 sets):\n%s", figures.c_str());
}

TEST(MonteCarlo, SourceUncertaintyIsCalibratedToo) {
  constexpr int kSets = 1000;
  const ShownParameters device = kDevices[3];
  const NoiseParameters truth = noise_parameters_of_shown(device);
  const std::vector<SourcePoint> points = exact_points(device, spread_pattern(12));
  const MeasurementUncertainty sigma{0.02, 0.005};
  const MonteCarloSpread mc = monte_carlo_spread(points, truth, sigma, kSets, 77);
  const Uncertainties u = propagate_uncertainty(points, truth, sigma);
  const Uncertainties without = propagate_uncertainty(points, truth, {0.02, 0.0});
  ASSERT_TRUE(u.ok);
  for (int k = 0; k < kUnknowns; ++k) {
    EXPECT_NEAR(component(u.declared, k) / component(mc, k), 1.0, 0.2) << kNames[k];
    // The source error matters at this size: leaving it out is visibly wrong.
    EXPECT_LT(component(without.declared, k), 0.9 * component(u.declared, k)) << kNames[k];
  }
}

}  // namespace
}  // namespace nf::report
