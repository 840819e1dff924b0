// noisefit-report: a whole run in process (the measurement file read through
// unit 7, the fit, leave-one-out, the outlier test, the table) on 12, 1,000,
// 100,000 and 1,000,000 measurements of a random pattern, --reject-outliers
// on 1,000 measurements of which 100 are spoiled, and leave-one-out alone by
// the moment series and by a fit made again without every point (the way it
// was made before).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "report/computing/compute_report.h"
#include "report/computing/leave_one_out.h"
#include "report/computing/report.h"
#include "report/output/render.h"
#include "report/reading/measurements.h"

namespace {

using namespace nf::report;

// A device (NFmin 0.8 dB, Rn 6 ohm, Gopt 0.44 at 60 degrees) measured at
// count random source points uniform over |Gs| <= 0.8, with a normal error of
// 0.005 dB on every noise figure; the first `spoiled` noise figures 0.5 dB
// high. The pattern bench/run-report-scale-bench.sh makes.
std::string measurement_text(int count, int spoiled = 0) {
  std::uint64_t state = 12345;
  auto unit = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  constexpr double kPi = 3.14159265358979323846;
  const double orr = 0.44 * std::cos(kPi / 3.0), oi = 0.44 * std::sin(kPi / 3.0);
  const double one_plus = (1.0 + orr) * (1.0 + orr) + oi * oi;
  const double fmin = std::pow(10.0, 0.08);
  const double rn = 6.0 / 50.0;
  std::string text;
  for (int i = 0; i < count; ++i) {
    const double mag = 0.8 * std::sqrt(unit());
    const double deg = 360.0 * unit() - 180.0;
    const double gr = mag * std::cos(deg * kPi / 180.0), gi = mag * std::sin(deg * kPi / 180.0);
    const double d2 = (gr - orr) * (gr - orr) + (gi - oi) * (gi - oi);
    const double f = fmin + 4.0 * rn * d2 / ((1.0 - mag * mag) * one_plus);
    const double normal = std::sqrt(-2.0 * std::log(unit())) * std::cos(2.0 * kPi * unit());
    const double error = 0.005 * normal + (i < spoiled ? 0.5 : 0.0);
    char line[64];
    std::snprintf(line, sizeof line, "%.4f %.2f %.4f\n", mag, deg, 10.0 * std::log10(f) + error);
    text += line;
  }
  return text;
}

std::string measurement_file(int count, int spoiled = 0) {
  const std::string path = "/tmp/noisefit-report-bench-" + std::to_string(::getpid()) + "-" +
                           std::to_string(count) + "-" + std::to_string(spoiled) + ".txt";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const std::string text = measurement_text(count, spoiled);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

void BM_ReportRun(benchmark::State& state) {
  const std::string path = measurement_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MeasurementSet set;
    const InputError read = read_measurements(path.c_str(), set);
    Report report;
    const InputError fit = compute_report(set, Requests{}, report);
    const ReportInput input{path.c_str(), &set, &report};
    const std::string table = render_table(input);
    if (read || fit || !report.leave_one_out.done) {
      state.SkipWithError("the run failed");
      break;
    }
    benchmark::DoNotOptimize(table.data());
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReportRun)
    ->Arg(12)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The measurements of the benchmark's range(0) points, read as the program
// reads them; false (the benchmark skipped) when they cannot be.
bool read_benchmark_set(benchmark::State& state, MeasurementSet& set) {
  const std::string path = measurement_file(static_cast<int>(state.range(0)));
  const bool read = !read_measurements(path.c_str(), set);
  ::unlink(path.c_str());
  if (!read) state.SkipWithError("cannot read the measurements");
  return read;
}

// One frequency's report in process, without reading or rendering: the fit,
// the uncertainties, leave-one-out and the pattern's diagnosis (the per-fit
// cost of a sweep; target 20 us for 12 measurements).
void BM_ComputeReport(benchmark::State& state) {
  MeasurementSet set;
  if (!read_benchmark_set(state, set)) return;
  Report report;
  for (auto _ : state) {
    const InputError fit = compute_report(set, Requests{}, report);
    if (fit || !report.leave_one_out.done) {
      state.SkipWithError("the fit failed");
      break;
    }
    benchmark::DoNotOptimize(report.rows.data());
  }
}
BENCHMARK(BM_ComputeReport)->Arg(12)->Unit(benchmark::kMicrosecond);

// The least-squares fit alone (the linear estimate and Gauss-Newton) on the
// same 12 measurements: the floor of a report's 13 fits.
void BM_FitLeastSquares(benchmark::State& state) {
  MeasurementSet set;
  if (!read_benchmark_set(state, set)) return;
  const std::vector<SourcePoint> points = source_points(set);
  FitWorkspace work;
  for (auto _ : state) {
    const LeastSquaresFit fit = fit_least_squares(points, kNoPointLeftOut, work);
    benchmark::DoNotOptimize(fit.parameters);
  }
}
BENCHMARK(BM_FitLeastSquares)->Arg(12)->Unit(benchmark::kMicrosecond);

// Reading alone: the measurement file of the random pattern (1,000,000
// measurements, 24 MB) read into a measurement set. With
// NOISEFIT_BENCH_MEASUREMENTS set, that file is read instead (and kept):
// bench/python_fit_bench.py times noisefit.read and this read of one file.
void BM_ReadMeasurements(benchmark::State& state) {
  const char* given = std::getenv("NOISEFIT_BENCH_MEASUREMENTS");
  const std::string path =
      given != nullptr ? given : measurement_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MeasurementSet set;
    if (read_measurements(path.c_str(), set)) {
      state.SkipWithError("cannot read the measurements");
      break;
    }
    benchmark::DoNotOptimize(set.items.data());
  }
  if (given == nullptr) ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadMeasurements)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The floor of reading: the same file read whole and every number in it
// converted by std::from_chars to the nearest double, and that to float.
void BM_FromCharsLoop(benchmark::State& state) {
  const std::string path = measurement_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::unique_ptr<char[]> text(new char[size]);
    std::size_t have = 0;
    while (have < size) {
      const ssize_t n = ::read(fd, text.get() + have, size - have);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::vector<float> values;
    values.reserve(size / 6);
    const char* p = text.get();
    const char* const end = p + have;
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      if (p == end) break;
      double v = 0.0;
      const std::from_chars_result r = std::from_chars(p, end, v);
      if (r.ec != std::errc()) break;
      values.push_back(static_cast<float>(v));
      p = r.ptr;
    }
    benchmark::DoNotOptimize(values.data());
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FromCharsLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

// --reject-outliers: a round per dropped point.
void BM_RejectOutliers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int spoiled = static_cast<int>(state.range(1));
  const std::string path = measurement_file(count, spoiled);
  Requests requests;
  requests.fit.reject_outliers = true;
  for (auto _ : state) {
    MeasurementSet set;
    const InputError read = read_measurements(path.c_str(), set);
    Report report;
    const InputError fit = compute_report(set, requests, report);
    if (read || fit || report.uncertainty.dropped.size() < static_cast<std::size_t>(spoiled)) {
      state.SkipWithError("the run failed or kept a spoiled point");
      break;
    }
    benchmark::DoNotOptimize(report.rows.data());
  }
  ::unlink(path.c_str());
}
BENCHMARK(BM_RejectOutliers)->Args({1000, 100})->Unit(benchmark::kMillisecond);

void leave_one_out_by(benchmark::State& state, LeaveOneOutMethod method) {
  MeasurementSet set;
  const std::string text = measurement_text(static_cast<int>(state.range(0)));
  // Line by line (sscanf on the whole text would measure its length for
  // every line).
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    char mag[16], ang[16], nf[16];
    if (std::sscanf(line.c_str(), "%15s %15s %15s", mag, ang, nf) != 3) break;
    Measurement& m = set.items.emplace_back();
    m.mag = nf::real_const(mag);
    m.ang = nf::real_const(ang);
    m.Nfdb = nf::real_const(nf);
    at = end + 1;
  }
  const std::vector<SourcePoint> points = source_points(set);
  const LeastSquaresFit full = fit_least_squares(points);
  for (auto _ : state) {
    const std::vector<LeftOutPrediction> out = leave_one_out(points, full.parameters, method);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_LeaveOneOutSeries(benchmark::State& state) {
  leave_one_out_by(state, LeaveOneOutMethod::automatic);
}
BENCHMARK(BM_LeaveOneOutSeries)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LeaveOneOutRefitEveryPoint(benchmark::State& state) {
  leave_one_out_by(state, LeaveOneOutMethod::refit_every_point);
}
BENCHMARK(BM_LeaveOneOutRefitEveryPoint)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
