// One run of a fit, as the pipeline (pipeline.h) carries it from phase to
// phase: what was read, the measurements after each stage, the fit, the
// bytes rendered. A file without an option line is a sweep of one frequency
// shown in the single-frequency form (one_frequency); nothing else tells
// the two apart.
#pragma once

#include <string>
#include <vector>

#include "report/command/options.h"
#include "report/command/output_files.h"
#include "report/computing/bench_correction.h"
#include "report/computing/raw_stage.h"
#include "report/computing/sweep_report.h"
#include "report/reading/measurement_file.h"
#include "report/reading/network.h"

namespace nf::report {

struct Run {
  explicit Run(const Options& given) : options(given) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const Options& options;

  // Read.
  std::string shown;  // FILE as the messages name it
  bool from_standard_input = false;
  MeasurementFile file;        // its frequencies, at the tuner plane once the raw stage ran
  bool one_frequency = false;  // no option line: the single-frequency form
  bool has_merge_in = false;   // IN of --merge-s2p, read once
  TwoPortFile merge_in;
  TwoPortText merge_in_text;
  std::vector<std::string> files_read;  // besides FILE and IN: never written

  // Corrected (the stages of bench_stages.h, in their order).
  RawBench raw;
  std::vector<RawReport> raw_reports;  // one per frequency, for raw bench data
  LoadedBench bench;
  std::vector<MeasurementSet> device;      // one per frequency, when corrected
  std::vector<BenchReport> bench_reports;  // one per frequency, when corrected

  // Fitted.
  SweepReport sweep;
  int at = -1;  // --at's frequency, an index of sweep.frequencies

  // Rendered.
  std::string standard_output;
  std::vector<KeptFile> kept;
  std::vector<OutputFile> files;
};

// The measurements the fit takes, one set per frequency.
inline const std::vector<MeasurementSet>& fitted_sets(const Run& run) {
  return run.options.bench.any() ? run.device : run.file.frequencies;
}
inline std::vector<MeasurementSet>& fitted_sets(Run& run) {
  return run.options.bench.any() ? run.device : run.file.frequencies;
}

}  // namespace nf::report
