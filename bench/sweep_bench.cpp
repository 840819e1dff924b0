// The pieces of a frequency sweep of 100 frequencies with 12 measurements
// each: the layout pass over the file, the trend check, the plot, and the
// whole run of noisefit-report on it (run_report in process: reading,
// 100 fits with leave-one-out, the trend check, the table; target 10 ms for
// the whole process, see bench/run-sweep-process-bench.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "report/command/cli.h"
#include "report/computing/trend.h"
#include "report/output/frequency_plot.h"
#include "report/reading/measurement_layout.h"
#include "report/sweep_synthetic.h"  // tests/report

namespace {

using nf::testing::SweepDevice;

const std::vector<double> kFreqs = nf::testing::sweep_frequencies(0.4, 0.016, 100);

void BM_SweepLayoutScan(benchmark::State& state) {
  nf::testing::Noise noise(3);
  const std::string file =
      nf::testing::sweep_file(nf::testing::sweep_measurements(kFreqs, 12, noise, 0.03));
  nf::report::MeasurementLayout layout;
  std::string numbers;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nf::report::scan_measurement_layout("s", file, layout, numbers));
  }
}
BENCHMARK(BM_SweepLayoutScan);

std::vector<nf::report::TrendPoint> trend_points(bool bad) {
  std::vector<nf::report::TrendPoint> points;
  for (const double f : kFreqs) {
    nf::report::TrendPoint p;
    p.freq_hz = f * 1e9;
    p.value = {SweepDevice::nfmin_db(f), SweepDevice::rn_ohm(f), SweepDevice::gopt_mag(f),
               SweepDevice::gopt_deg(f)};
    points.push_back(p);
  }
  if (bad) points[50].value[0] += 0.5;
  return points;
}

void BM_TrendCheck100(benchmark::State& state) {
  const std::vector<nf::report::TrendPoint> points = trend_points(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(nf::report::check_trend(points));
}
BENCHMARK(BM_TrendCheck100)->Arg(0)->Arg(1);

// The trend check alone on 16,000 to 64,000 frequencies of the model, each
// parameter with a reproducible noise of a tenth of its floor and every
// 500th frequency 0.5 dB off (128 flags at 64,000): time linear in the
// number of frequencies (the complexity fit should say O(N)).
void BM_TrendCheckScaling(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  nf::testing::Noise noise(7);
  std::vector<nf::report::TrendPoint> points;
  for (int k = 0; k < n; ++k) {
    const double f = 0.4 + 1.6 * k / n;
    nf::report::TrendPoint p;
    p.freq_hz = f * 1e9;
    p.value = {
        SweepDevice::nfmin_db(f) + noise.next(0.01), SweepDevice::rn_ohm(f) + noise.next(0.2),
        SweepDevice::gopt_mag(f) + noise.next(0.005), SweepDevice::gopt_deg(f) + noise.next(0.5)};
    p.uncertainty = {0.01, 0.2, 0.005, 0.5};
    if (k % 500 == 250) p.value[0] += 0.5;
    points.push_back(p);
  }
  for (auto _ : state) benchmark::DoNotOptimize(nf::report::check_trend(points));
  state.SetComplexityN(n);
}
BENCHMARK(BM_TrendCheckScaling)
    ->Arg(16000)
    ->Arg(32000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_FrequencyPlot100(benchmark::State& state) {
  nf::report::FrequencyPlotInput input;
  input.file_shown = "sweep.txt";
  for (const double f : kFreqs) {
    nf::report::SweepPlotPoint p;
    p.freq_hz = f * 1e9;
    p.nfmin_db = SweepDevice::nfmin_db(f);
    p.rn_ohm = SweepDevice::rn_ohm(f);
    p.gamma_opt_mag = SweepDevice::gopt_mag(f);
    p.gamma_opt_ang_deg = SweepDevice::gopt_deg(f);
    input.points.push_back(p);
  }
  for (auto _ : state) benchmark::DoNotOptimize(nf::report::render_frequency_plot(input));
}
BENCHMARK(BM_FrequencyPlot100);

void BM_SweepReportRun(benchmark::State& state) {
  nf::testing::Noise noise(5);
  const std::string file =
      nf::testing::sweep_file(nf::testing::sweep_measurements(kFreqs, 12, noise, 0.01));
  char path[] = "/tmp/noisefit-sweep-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
    state.SkipWithError("cannot write the sweep file");
    return;
  }
  close(fd);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool json = state.range(0) != 0;
  const char* argv[] = {"noisefit-report", path, json ? "--json" : "--strict"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(nf::report::run_report(json ? 3 : 2, argv, {null_fd, null_fd}));
  }
  close(null_fd);
  unlink(path);
}
BENCHMARK(BM_SweepReportRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
