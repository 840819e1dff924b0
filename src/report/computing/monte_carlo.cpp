// The Monte Carlo check (monte_carlo.h).
#include "report/computing/monte_carlo.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "report/computing/physical_fit.h"
#include "report/computing/small_qr.h"
#include "report/vocabulary/normal_deviates.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

// Interpolates linearly between the two order statistics around position q * (n - 1), so the
// values must be ascending and not empty. For 101 values and q = 0.025 the position is 2.5,
// halfway between the third and fourth smallest.
double quantile(std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  // The clamp keeps the upper neighbour in range when the position is the last element: a single
  // value gives below = above = 0 and is returned itself.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

}  // namespace

ParameterSpread parameter_spread(std::vector<double>& values) {
  ParameterSpread s;
  // Empty input keeps the zeros of the defaults; this is what the spreads hold when every refit
  // failed, so failed == sets has to be looked at to tell.
  if (values.empty()) return s;
  double sum = 0.0;
  for (double v : values) sum += v;
  s.mean = sum / static_cast<double>(values.size());
  double squares = 0.0;
  for (double v : values) squares += (v - s.mean) * (v - s.mean);
  s.std_dev = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0;
  // The quantiles need ascending order; the caller's order of the values is lost here.
  std::sort(values.begin(), values.end());
  s.low = quantile(values, 0.025);
  s.high = quantile(values, 0.975);
  return s;
}

namespace {

// One list per shown parameter. A failed refit appends to none of them, so the four stay equally
// long.
struct Samples {
  std::vector<double> values[kUnknowns];
};

}  // namespace

MonteCarloSpread monte_carlo_spread(std::span<const SourcePoint> points,
                                    const NoiseParameters& truth,
                                    const MeasurementUncertainty& sigma, int sets,
                                    std::uint64_t seed, MonteCarloRefit refit) {
  MonteCarloSpread result;
  const int m = static_cast<int>(points.size());
  if (m < kUnknowns || sets <= 0) return result;
  std::vector<CDouble> nominal_storage(static_cast<std::size_t>(m));
  CDouble* nominal = nominal_storage.data();
  const SourcePoint* given = points.data();
  for (int i = 0; i < m; ++i) nominal[i] = source_gamma(given[i]);
  const ShownParameters true_shown = shown_parameters(truth);
  Samples samples;
  for (auto& v : samples.values) v.reserve(static_cast<std::size_t>(sets));

  // One generator runs through all the sets, so the order of the draws is part of what a seed
  // reproduces: three deviates per point with a source uncertainty, one without.
  NormalDeviates normal(seed);
  std::vector<SourcePoint> simulated_storage(static_cast<std::size_t>(m));
  SourcePoint* simulated = simulated_storage.data();
  for (int set = 0; set < sets; ++set) {
    // Per point: the two source deviates (only with a source uncertainty),
    // then the noise-figure deviate.
    for (int i = 0; i < m; ++i) {
      double g = given[i].g;
      double b = given[i].b;
      if (sigma.sigma_gamma != 0.0) {
        const double dre = normal.next();
        const double dim = normal.next();
        const CDouble actual = nominal[i] + sigma.sigma_gamma * CDouble(dre, dim);
        const SourcePoint at = source_point(actual, 0.0);
        g = at.g;
        b = at.b;
      }
      // The copy keeps the nominal g and b while the noise figure below is computed at the
      // displaced source. This mismatch carries the source error into the refitted parameters.
      simulated[i] = given[i];
      simulated[i].nf_db = model_noise_figure_db(truth, g, b) +
                           point_sigma_db(given[i], sigma.sigma_nf_db) * normal.next();
    }
    ++result.sets;
    FitOutcome outcome = FitOutcome::singular;
    NoiseParameters fitted;
    if (refit == MonteCarloRefit::physical) {
      const PhysicalFit fit = fit_physical(simulated_storage, {});
      outcome = fit.outcome;
      fitted = fit.parameters;
    } else {
      const LeastSquaresFit fit = fit_least_squares(simulated_storage);
      outcome = fit.outcome;
      fitted = fit.parameters;
    }
    const ShownParameters shown = shown_parameters(fitted);
    // A converged fit may still have fmin not above 0, which shown_parameters turns into a NaN;
    // one NaN among the samples would spoil the mean and the ordering std::sort relies on.
    if (outcome != FitOutcome::converged || !std::isfinite(shown.nfmin_db) ||
        !std::isfinite(shown.gamma_opt_deg)) {
      ++result.failed;
      continue;
    }
    samples.values[0].push_back(shown.nfmin_db);
    samples.values[1].push_back(shown.rn_ohm);
    samples.values[2].push_back(shown.gamma_opt_mag);
    // Takes the refitted angle on the turn nearest the truth. With a truth of 179 and a refit of
    // -179 the difference -358 becomes 2 and 181 is stored; otherwise angles on both sides of 180
    // would average to near 0.
    samples.values[3].push_back(
        true_shown.gamma_opt_deg +
        std::remainder(shown.gamma_opt_deg - true_shown.gamma_opt_deg, 360.0));
  }
  result.nfmin_db = parameter_spread(samples.values[0]);
  result.rn_ohm = parameter_spread(samples.values[1]);
  result.gamma_opt_mag = parameter_spread(samples.values[2]);
  result.gamma_opt_deg = parameter_spread(samples.values[3]);
  return result;
}

}  // namespace nf::report
