// The uncertainty work of noisefit-report: what the uncertainties and the
// pattern's diagnosis add to a fit, a Monte Carlo check of 10,000 sets, and
// the planner choosing 7 of 500 candidates.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "report/computing/least_squares.h"
#include "report/computing/monte_carlo.h"
#include "report/computing/noise_forms.h"
#include "report/computing/pattern.h"
#include "report/computing/planner.h"
#include "report/computing/uncertainty.h"

namespace {

using nf::report::SourcePoint;
using CDouble = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// The centre and rings of a tuner, the noise figures of a typical device
// with a small reproducible error.
std::vector<SourcePoint> tuner_points(int n) {
  const double mags[12] = {0.0, 0.4, 0.4, 0.4, 0.8, 0.8, 0.8, 0.3, 0.3, 0.7, 0.7, 0.7};
  const double degs[12] = {0, 0, 120, -120, 60, 180, -60, 90, -90, 30, 150, -150};
  const nf::report::NoiseParameters p =
      nf::report::noise_parameters_of_shown(nf::report::kDefaultPlanningDevice);
  std::vector<SourcePoint> points;
  for (int i = 0; i < n; ++i) {
    SourcePoint s = nf::report::source_point(std::polar(mags[i], degs[i] * kPi / 180.0), 0.0);
    s.nf_db = nf::report::model_noise_figure_db(p, s.g, s.b) + 0.01 * ((i * 7) % 5 - 2);
    points.push_back(s);
  }
  return points;
}

void BM_FitAlone(benchmark::State& state) {
  const std::vector<SourcePoint> points = tuner_points(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(nf::report::fit_least_squares(points));
  }
}
BENCHMARK(BM_FitAlone)->Arg(4)->Arg(7)->Arg(12);

// The extra per fit: uncertainties (declared and from the residuals) at the
// solution and the pattern's diagnosis. Target: at most 2 us.
void BM_UncertaintyAndDiagnosis(benchmark::State& state) {
  const std::vector<SourcePoint> points = tuner_points(static_cast<int>(state.range(0)));
  const nf::report::LeastSquaresFit fit = nf::report::fit_least_squares(points);
  const nf::report::MeasurementUncertainty sigma{0.05, state.range(1) != 0 ? 0.005 : 0.0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(nf::report::propagate_uncertainty(points, fit.parameters, sigma));
    benchmark::DoNotOptimize(nf::report::diagnose_pattern(points));
  }
}
BENCHMARK(BM_UncertaintyAndDiagnosis)->Args({4, 0})->Args({7, 0})->Args({12, 0})->Args({12, 1});

// Target: at most 0.5 s.
void BM_MonteCarlo10000On12Points(benchmark::State& state) {
  const std::vector<SourcePoint> points = tuner_points(12);
  const nf::report::NoiseParameters truth =
      nf::report::noise_parameters_of_shown(nf::report::kDefaultPlanningDevice);
  for (auto _ : state) {
    benchmark::DoNotOptimize(nf::report::monte_carlo_spread(points, truth, {}, 10000, 1));
  }
}
BENCHMARK(BM_MonteCarlo10000On12Points)->Unit(benchmark::kMillisecond);

// Target: at most 0.2 s. The default grid (473 points) and 27 more on the
// ring 0.7 make 500 candidates.
void BM_Plan7Of500(benchmark::State& state) {
  std::vector<CDouble> candidates =
      nf::report::candidate_grid(nf::report::kDefaultMaxGamma, nf::report::kDefaultGridSteps);
  for (int i = 0; candidates.size() < 500; ++i) {
    candidates.push_back(std::polar(0.7, (5.0 + 360.0 * i / 27.0) * kPi / 180.0));
  }
  const nf::report::ShownParameters devices[] = {
      nf::report::kDefaultPlanningDevice, {1.5, 20.0, 0.3, 120.0}, {0.3, 4.0, 0.7, 100.0}};
  const nf::report::ShownParameters& device = devices[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(nf::report::plan_points(device, candidates, {}));
  }
}
BENCHMARK(BM_Plan7Of500)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
