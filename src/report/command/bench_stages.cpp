// The stages before the fit (bench_stages.h).
#include "report/command/bench_stages.h"

#include "report/command/bench_loading.h"

namespace nf::report {
namespace {

// Raw bench data (a Y or HOTCOLD layout) to noise figures at the tuner
// plane, in place (raw_stage.h). The raw stage also refuses --tuner and
// --enr for a file of noise figures, so a file either way asks for it.
bool raw_asked(const Run& run) {
  return run.options.raw.any() || run.file.layout.raw != RawKind::none;
}

InputError raw_load(Run& run) {
  if (InputError e = load_raw_bench(run.options.raw, run.file, run.shown, run.raw)) return e;
  run.files_read.insert(run.files_read.end(), run.raw.files_read.begin(), run.raw.files_read.end());
  run.raw_reports.resize(run.file.frequencies.size());
  return InputError{};
}

InputError raw_apply(Run& run, std::size_t i) {
  return raw_to_noise_figures(run.raw, run.shown, run.file.frequencies[i], run.raw_reports[i]);
}

// The bench corrections (--input-network, --dut with --receiver,
// --output-network): the measurements taken to the device
// (bench_correction.h); a frequency outside a bench file's range refuses the
// whole run.
bool corrections_asked(const Run& run) {
  return run.options.bench.any();
}

InputError corrections_load(Run& run) {
  if (InputError e = load_bench(run.options.bench, run.bench)) return e;
  run.files_read.insert(run.files_read.end(), run.bench.files_read.begin(),
                        run.bench.files_read.end());
  run.device.resize(run.file.frequencies.size());
  run.bench_reports.resize(run.file.frequencies.size());
  return InputError{};
}

InputError corrections_apply(Run& run, std::size_t i) {
  const MeasurementSet& measured = run.file.frequencies[i];
  BenchReport& r = run.bench_reports[i];
  r.bench = &run.bench;
  r.freq_hz = measured.freq_hz;
  r.measured = &measured;
  MeasurementSet& device = run.device[i];
  if (InputError e = correct_to_device(run.bench.files, measured.freq_hz, measured, run.shown,
                                       device, r.rows, r.interpolated)) {
    return e;
  }
  device.freq_hz = measured.freq_hz;
  return InputError{};
}

// In the order they are applied.
constexpr BenchStage kBenchStages[] = {
    {"raw bench data to noise figures at the tuner plane", raw_asked, raw_load, raw_apply},
    {"bench corrections to the device", corrections_asked, corrections_load, corrections_apply},
};

}  // namespace

InputError apply_bench_stages(Run& run) {
  for (const BenchStage& stage : kBenchStages) {
    if (!stage.asked(run)) continue;
    if (InputError e = stage.load(run)) return e;
    for (std::size_t i = 0; i < run.file.frequencies.size(); ++i) {
      if (InputError e = stage.apply(run, i)) return e;
    }
  }
  return InputError{};
}

}  // namespace nf::report
