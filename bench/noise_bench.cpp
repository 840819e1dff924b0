// The noise computations: the 4x4 solve, the fit on the worked example and
// on a table of realistic devices, the constant-noise circle, the noise
// figure at a source reflection coefficient (its baseline the same formula in
// machine single precision), and the reflection coefficient of a measurement
// (polar_to_complex) beside the composition it stands for and the machine's
// float floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "noise/solver.h"
#include "services/complex.h"
#include "services/real.h"
#include "support/noise_model.h"

namespace {

using nf::Complex;
using nf::Real;

struct Measurements {
  Real Nfdb[4];
  Complex Gs[4];
};

// Four measurements as the file holds them (magnitude, angle in degrees,
// noise figure in dB), through polar_to_complex as the dialogue does.
Measurements measurements(const char* const text[4][3]) {
  Measurements m;
  const Real rad = nf::kRAD;
  for (int i = 0; i < 4; ++i) {
    m.Gs[i] = nf::polar_to_complex(nf::real_const(text[i][0]), nf::real_const(text[i][1]), rad);
    m.Nfdb[i] = nf::real_const(text[i][2]);
  }
  return m;
}

const char* const kWorkedExample[4][3] = {{"0.000", "0.00", "2.05"},
                                          {"0.300", "0.00", "1.92"},
                                          {"0.300", "90.00", "1.92"},
                                          {"0.500", "180.00", "2.93"}};

struct FitResult {
  Real NFopt;
  Real r;
  Complex GAopt;
  std::int32_t ix = -99;
};

FitResult fit(const Measurements& m) {
  FitResult result;
  {
    nf::CollectedSolverMessages messages;
    const nf::FitResult fit = nf::fit_noise_parameters(m.Nfdb, m.Gs, 10, messages);
    result.ix = static_cast<std::int32_t>(fit.outcome);
    if (fit.outcome == nf::FitOutcome::converged) {
      result.NFopt = fit.NFopt;
      result.r = fit.r;
      result.GAopt = fit.GAopt;
    }
  }
  return result;
}

// Realistic devices: minimum noise figure (dB), gradient r (the normalised
// noise resistance), optimum source reflection coefficient, and the four
// source points a bench would use. The measured noise figures are the
// model's, written with two decimals as a measurement file holds them.
struct Device {
  const char* name;
  double nfmin_db;
  double r;
  double gopt_mag;
  double gopt_deg;
  double source[4][2];  // magnitude, degrees
};

constexpr Device kDevices[] = {
    {"pHEMT 2 GHz", 0.40, 0.08, 0.45, 35.0, {{0.0, 0.0}, {0.3, 0.0}, {0.3, 90.0}, {0.5, 180.0}}},
    {"GaAs FET 10 GHz",
     1.00,
     0.25,
     0.60,
     120.0,
     {{0.0, 0.0}, {0.5, 90.0}, {0.5, 180.0}, {0.7, 135.0}}},
    {"Si BJT 1 GHz", 1.30, 0.35, 0.30, 60.0, {{0.0, 0.0}, {0.4, 30.0}, {0.4, 120.0}, {0.4, -90.0}}},
    {"SiGe HBT 5 GHz",
     0.90,
     0.15,
     0.40,
     150.0,
     {{0.0, 0.0}, {0.3, 150.0}, {0.5, 90.0}, {0.5, -150.0}}},
    {"GaN HEMT 6 GHz",
     1.50,
     0.30,
     0.50,
     -160.0,
     {{0.0, 0.0}, {0.4, 180.0}, {0.6, -120.0}, {0.3, 45.0}}},
};

std::vector<Measurements> device_measurements() {
  std::vector<Measurements> all;
  for (const Device& device : kDevices) {
    const double degree = std::acos(-1.0) / 180.0;
    const nf::testing::CDouble gopt = std::polar(device.gopt_mag, device.gopt_deg * degree);
    char text[4][3][32];
    const char* pointers[4][3];
    for (int i = 0; i < 4; ++i) {
      const double mag = device.source[i][0];
      const double deg = device.source[i][1];
      const double nf = nf::testing::model_noise_figure_db(device.nfmin_db, device.r, gopt,
                                                           std::polar(mag, deg * degree));
      std::snprintf(text[i][0], sizeof text[i][0], "%.3f", mag);
      std::snprintf(text[i][1], sizeof text[i][1], "%.2f", deg);
      std::snprintf(text[i][2], sizeof text[i][2], "%.2f", nf);
      for (int k = 0; k < 3; ++k) pointers[i][k] = text[i][k];
    }
    all.push_back(measurements(pointers));
  }
  return all;
}

void BM_Fit_WorkedExample(benchmark::State& state) {
  const Measurements m = measurements(kWorkedExample);
  if (fit(m).ix != 0) state.SkipWithError("the worked example does not converge");
  for (auto _ : state) {
    FitResult result = fit(m);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Fit_WorkedExample);

// One fit per device in turn; the figure is per fit.
void BM_Fit_Devices(benchmark::State& state) {
  const std::vector<Measurements> all = device_measurements();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (fit(all[i]).ix != 0) state.SkipWithError(kDevices[i].name);
  }
  for (auto _ : state) {
    for (const Measurements& m : all) {
      FitResult result = fit(m);
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["ns/fit"] = benchmark::Counter(
      static_cast<double>(all.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Fit_Devices);

// The linear form of the worked example, solved afresh each time (the solver
// works in place, so the copy is part of each iteration).
void BM_Solve4x4(benchmark::State& state) {
  const Measurements m = measurements(kWorkedExample);
  Real columns[5][4];
  for (int i = 0; i < 4; ++i) {
    const Real one_plus{nf::real_add(nf::kOne, m.Gs[i].re)};
    const Complex y = nf::complex_div(one_plus, m.Gs[i].im, nf::real_sub(nf::kOne, m.Gs[i].re),
                                      nf::real_neg(m.Gs[i].im));
    columns[0][i] = nf::kOne;
    columns[1][i] = nf::real_div(nf::kOne, y.re);
    columns[2][i] =
        nf::real_div(nf::real_add(nf::real_mul(y.re, y.re), nf::real_mul(y.im, y.im)), y.re);
    columns[3][i] = nf::real_neg(nf::real_mul(nf::real_div(y.im, y.re), nf::kTwo));
    columns[4][i] = nf::real_pow(nf::kTen, nf::real_div(m.Nfdb[i], nf::kTen));
  }
  nf::CollectedSolverMessages messages;
  for (auto _ : state) {
    Real work[5][4];
    std::memcpy(work, columns, sizeof work);
    std::int32_t status = 0;
    status = static_cast<std::int32_t>(
        nf::solve_4x4(work[0], work[1], work[2], work[3], work[4], messages));
    benchmark::DoNotOptimize(work);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_Solve4x4);

void BM_NoiseCircle(benchmark::State& state) {
  const FitResult p = fit(measurements(kWorkedExample));
  const Real nf_circle = nf::real_const("2.74");
  for (auto _ : state) {
    Complex centre;
    Real radius;
    nf::noise_circle(p.NFopt, p.r, p.GAopt, nf_circle, centre, radius);
    benchmark::DoNotOptimize(centre);
    benchmark::DoNotOptimize(radius);
  }
}
BENCHMARK(BM_NoiseCircle);

void BM_NoiseFigureAt(benchmark::State& state) {
  const FitResult p = fit(measurements(kWorkedExample));
  const Complex gamma =
      nf::polar_to_complex(nf::real_const("0.3"), nf::real_const("-60"), nf::kRAD);
  for (auto _ : state) {
    Real nf_db = nf::noise_figure_at(gamma, p.NFopt, p.GAopt, p.r);
    benchmark::DoNotOptimize(nf_db);
  }
}
BENCHMARK(BM_NoiseFigureAt);

// Baseline: the same formula in machine single precision.
void BM_NoiseFigureAt_Float(benchmark::State& state) {
  const FitResult p = fit(measurements(kWorkedExample));
  const auto value = [](Real x) { return static_cast<float>(nf::testing::to_double(x)); };
  std::complex<float> gamma = std::polar(0.3f, -60.0f * 3.14159f / 180.0f);
  std::complex<float> gopt(value(p.GAopt.re), value(p.GAopt.im));
  float nfopt = value(p.NFopt);
  float r = value(p.r);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gamma);
    benchmark::DoNotOptimize(gopt);
    benchmark::DoNotOptimize(nfopt);
    benchmark::DoNotOptimize(r);
    const float fmin = std::pow(10.0f, nfopt / 10.0f);
    const float w =
        std::pow(std::abs(gopt - gamma), 2.0f) * 4.0f * r /
        ((1.0f - std::pow(std::abs(gamma), 2.0f)) * std::pow(std::abs(1.0f + gopt), 2.0f));
    float nf_db = std::log10(w + fmin) * 10.0f;
    benchmark::DoNotOptimize(nf_db);
  }
}
BENCHMARK(BM_NoiseFigureAt_Float);

// The reflection coefficients of 4,096 measurements of a file's form
// (magnitude 0 to 0.8 with four decimals, angle -180 to 180 with two), as
// every reader forms them: per measurement.
struct PolarValues {
  std::vector<Real> mag;
  std::vector<Real> ang;
};

PolarValues polar_values() {
  PolarValues v;
  std::uint64_t state = 2512;
  char text[32];
  for (int i = 0; i < 4096; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto draw = static_cast<std::uint32_t>(state >> 33);
    std::snprintf(text, sizeof text, "%.4f", 0.8 * (draw % 10007u) / 10007.0);
    v.mag.push_back(nf::real_const(text));
    std::snprintf(text, sizeof text, "%.2f",
                  (static_cast<int>(draw >> 14) % 36001 - 18000) / 100.0);
    v.ang.push_back(nf::real_const(text));
  }
  return v;
}

void BM_PolarToComplex(benchmark::State& state) {
  const PolarValues v = polar_values();
  for (auto _ : state) {
    for (std::size_t i = 0; i < v.mag.size(); ++i) {
      Complex z = nf::polar_to_complex(v.mag[i], v.ang[i], nf::kRAD);
      benchmark::DoNotOptimize(z);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.mag.size()));
}
BENCHMARK(BM_PolarToComplex);

// The same by the composition polar_to_complex stands for: (0, 1)·(a·RAD, 0),
// its complex exponential, times (m, 0), each a complex operation.
void BM_PolarToComplex_Composed(benchmark::State& state) {
  const PolarValues v = polar_values();
  for (auto _ : state) {
    for (std::size_t i = 0; i < v.mag.size(); ++i) {
      const Real t = nf::real_mul(v.ang[i], nf::kRAD);
      const Complex e = nf::complex_exp(nf::complex_mul(nf::kZero, nf::kOne, t, nf::kZero));
      Complex z = nf::complex_mul(e.re, e.im, v.mag[i], nf::kZero);
      benchmark::DoNotOptimize(z);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.mag.size()));
}
BENCHMARK(BM_PolarToComplex_Composed);

// The floor: the machine's sine and cosine of the double product, rounded
// to float, times the magnitude in float.
void BM_PolarToComplex_Float(benchmark::State& state) {
  const PolarValues v = polar_values();
  std::vector<float> mag;
  std::vector<float> ang;
  for (std::size_t i = 0; i < v.mag.size(); ++i) {
    mag.push_back(static_cast<float>(nf::testing::to_double(v.mag[i])));
    ang.push_back(static_cast<float>(nf::testing::to_double(v.ang[i])));
  }
  const float rad = static_cast<float>(nf::testing::to_double(nf::kRAD));
  for (auto _ : state) {
    for (std::size_t i = 0; i < mag.size(); ++i) {
      const double t = static_cast<double>(ang[i] * rad);
      std::complex<float> z(static_cast<float>(std::cos(t)) * mag[i],
                            static_cast<float>(std::sin(t)) * mag[i]);
      benchmark::DoNotOptimize(z);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mag.size()));
}
BENCHMARK(BM_PolarToComplex_Float);

}  // namespace
