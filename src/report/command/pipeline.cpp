// The fit of noisefit-report, phase by phase (pipeline.h).
#include "report/command/pipeline.h"

#include <string>
#include <utility>

#include "report/command/bench_stages.h"
#include "report/command/output_formats.h"
#include "report/command/run.h"
#include "report/command/strict_checks.h"
#include "report/computing/raw_budget.h"
#include "report/computing/raw_monte_carlo.h"
#include "report/reading/input_files.h"
#include "report/vocabulary/frequency.h"

namespace nf::report {
namespace {

// FILE ("-": standard input), read once.
InputError read_input(Run& run) {
  if (InputError e = read_measurement_file(run.options.file.c_str(), run.file)) return e;
  run.from_standard_input = run.options.file == "-";
  run.shown = run.from_standard_input ? "standard input" : run.options.file;
  run.one_frequency = !run.file.layout.has_option_line;
  return InputError{};
}

// What one form of run cannot take: --freq for a sweep (it names its
// frequencies); a sweep's outputs and --at for a file of one frequency, and
// the outputs that need --freq without it.
InputError check_form(const Run& run) {
  const Options& options = run.options;
  if (!run.one_frequency) {
    if (!options.freq.given()) return InputError{};
    return refused(run.shown + ", line " + std::to_string(run.file.layout.option_line) +
                   ": the option line gives the file's frequencies; " +
                   option_name(OptionId::freq) + " is for a file without one");
  }
  if (InputError e = check_formats_for_one_frequency(run)) return e;
  if (!options.at.empty()) {
    return refused(run.shown + ": " + option_name(OptionId::at) +
                   " picks a frequency of a sweep; the file has no option line (one frequency)");
  }
  return frequency_needed(options);
}

// IN of --merge-s2p, read once for the whole run: its bytes for the merge,
// its unit for a bare --freq.
InputError read_merge_in(Run& run) {
  if (run.options.merge_in.empty()) return InputError{};
  if (InputError e = read_two_port(run.options.merge_in, run.merge_in, &run.merge_in_text)) {
    return e;
  }
  run.has_merge_in = true;
  return InputError{};
}

// --freq, settled once, to Hz: the frequency of a file without an option
// line. A bare number is in IN's unit with --merge-s2p, otherwise in GHz.
void settle_frequency(Run& run) {
  if (!run.one_frequency || !run.options.freq.given()) return;
  const FrequencyUnit bare_unit = run.has_merge_in ? run.merge_in.unit : FrequencyUnit::ghz;
  run.file.frequencies.front().freq_hz = run.options.freq.hz(bare_unit);
}

// The sweep's frequency named by --at (a number in the file's unit, or with
// a unit of its own).
InputError choose_at(Run& run) {
  const Options& options = run.options;
  const SweepReport& sweep = run.sweep;
  const std::string shown = std::string(option_name(OptionId::at)) + " " + options.at;
  double hz = 0.0;
  std::string why;
  if (!parse_frequency(options.at, run.file.layout.unit, hz, why)) {
    return refused(shown + ": " + why);
  }
  for (std::size_t i = 0; i < sweep.frequencies.size(); ++i) {
    const FrequencyReport& f = sweep.frequencies[i];
    if (!same_frequency(f.set.freq_hz, hz)) continue;
    if (f.failed) return refused(shown + ": the fit at " + format_frequency(hz) + " failed");
    run.at = static_cast<int>(i);
    return InputError{};
  }
  return refused(
      shown + ": " + format_frequency(hz) + " is not a frequency of the sweep (" +
      frequency_range(sweep.frequencies.front().set.freq_hz, sweep.frequencies.back().set.freq_hz) +
      ")");
}

// Every frequency fitted on its own, then what the fit leaves to refuse: a
// failed fit of one frequency (status 3, nothing written), --at, and a
// sweep's chart with --circle or --nf but no --at.
InputError fit(Run& run) {
  // The measurements go to their frequencies' reports, where the outputs
  // read them; raw bench data keeps the tuner plane's for its budgets.
  if (run.raw_reports.empty()) {
    report_sweep(std::move(fitted_sets(run)), run.options.requests, run.sweep);
  } else {
    report_sweep(std::as_const(fitted_sets(run)), run.options.requests, run.sweep);
  }
  // Raw bench data: each parameter's uncertainty split into its sources.
  if (!run.raw_reports.empty()) {
    const BudgetCorrection correct = [&run](const MeasurementSet& tuner_plane, double t_ambient,
                                            const double* receiver_shift, MeasurementSet& device) {
      return correct_at(run, tuner_plane, t_ambient, device, receiver_shift);
    };
    const BudgetChain chain{corrections_applied(run) ? &correct : nullptr, receiver_uncertain(run)};
    add_raw_budgets(run.raw, chain, run.file.frequencies, run.options.requests, run.raw_reports);
    add_raw_monte_carlo(run.raw, chain, run.file.frequencies, run.options.requests,
                        run.raw_reports);
  }
  const Options& options = run.options;
  if (run.one_frequency) {
    const FrequencyReport& f = run.sweep.frequencies.front();
    if (!f.failed) return InputError{};
    return InputError{ExitStatus::fit_failed, run.shown + ": " + f.failure};
  }
  if (!options.at.empty()) return choose_at(run);
  if (!options.svg.empty() &&
      (!options.requests.circles.empty() || !options.requests.gammas.empty())) {
    return refused(std::string("a sweep's chart draws --circle and --nf at one frequency: give ") +
                   option_name(OptionId::at) + " FREQ");
  }
  return InputError{};
}

// From FILE to the fit: every refusal before anything is rendered.
InputError read_correct_fit(Run& run) {
  if (InputError e = read_input(run)) return e;
  if (InputError e = check_form(run)) return e;
  if (InputError e = read_merge_in(run)) return e;
  settle_frequency(run);
  if (InputError e = apply_bench_stages(run)) return e;
  return fit(run);
}

// The files read are never written: FILE (or the file behind standard
// input), IN and the stages' files, known by device and inode.
void keep_files_read(Run& run) {
  if (run.from_standard_input) {
    run.kept.push_back({"standard input", standard_input_identity()});
  } else {
    run.kept.push_back({run.options.file, check_input_file(run.options.file).identity});
  }
  if (run.has_merge_in) {
    run.kept.push_back({run.options.merge_in, check_input_file(run.options.merge_in).identity});
  }
  for (const std::string& path : run.files_read) {
    run.kept.push_back({path, check_input_file(path).identity});
  }
}

// An output named "-" takes standard output's place: its bytes are written
// there in place of the report.
void take_standard_output(Run& run) {
  for (auto it = run.files.begin(); it != run.files.end(); ++it) {
    if (it->path != "-") continue;
    run.standard_output = std::move(it->bytes);
    run.files.erase(it);
    return;
  }
}

// The output files and standard output's report: the report is written once
// every output's temporary is complete and before any is put in place, so a
// run that cannot write its report leaves every named file as it was.
InputError write_everything(Run& run, const ReportStreams& streams) {
  keep_files_read(run);
  take_standard_output(run);
  // A run kept in memory (run_report_captured) writes no file: writing would
  // put signal handlers in place for the whole process.
  if (streams.out_text != nullptr && !run.files.empty()) {
    return refused(run.files.front().option + ": a run kept in memory writes no file");
  }
  return write_outputs(run.files, run.options.force, run.kept,
                       [&] { return standard_output_written(streams, run.standard_output); });
}

// A sweep with some frequencies failed: status 3 once everything is written.
InputError partly_failed(const Run& run) {
  const SweepReport& sweep = run.sweep;
  if (sweep.failed == 0) return InputError{};
  std::string failed;
  for (const FrequencyReport& f : sweep.frequencies) {
    if (f.failed) failed += (failed.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
  }
  return InputError{ExitStatus::fit_failed,
                    run.shown + ": the fit failed at " + std::to_string(sweep.failed) + " of " +
                        frequency_count(sweep.frequencies.size()) + " (" + failed + ")"};
}

}  // namespace

int run_fit(const Options& options, const ReportStreams& streams) {
  Run run(options);
  if (InputError e = read_correct_fit(run)) return fail(streams, e);
  if (InputError e = render_report(run)) return fail(streams, e);
  // A run refused now shows its report first, unless an output takes
  // standard output: then nothing is written there.
  if (InputError e = judge_fit(run)) {
    if (!output_on_standard_output(options)) (void)write_out(streams, run.standard_output);
    return fail(streams, e);
  }
  if (InputError e = render_files(run)) return fail(streams, e);
  if (InputError e = write_everything(run, streams)) return fail(streams, e);
  if (InputError e = partly_failed(run)) return fail(streams, e);
  return 0;
}

}  // namespace nf::report
