// The whole run of noisefit-report: options, measurements, the fit, the
// outputs. The program's main calls it with the process's descriptors.
#include "report/command/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "noisefit_version.h"
#include "platform/posix_platform.h"
#include "report/command/bench_loading.h"
#include "report/command/options.h"
#include "report/command/output_files.h"
#include "report/command/plan_command.h"
#include "report/computing/bench_correction.h"
#include "report/computing/compute_report.h"
#include "report/computing/raw_budget.h"
#include "report/computing/report.h"
#include "report/computing/sweep_report.h"
#include "report/output/render.h"
#include "report/output/render_uncertainty.h"
#include "report/reading/measurement_file.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/printed.h"

namespace nf::report {
namespace {

bool write_all(int fd, std::string* text, const std::string& bytes) {
  if (text != nullptr) {
    *text += bytes;
    return true;
  }
  const ::nf::WriteAllResult result = ::nf::write_all(fd, bytes.data(), bytes.size());
  errno = result.error;
  return result.written == bytes.size();
}

bool write_out(const ReportStreams& streams, const std::string& bytes) {
  return write_all(streams.out, streams.out_text, bytes);
}

// One line on standard error; whatever came from outside (names, values) is
// shown with its control characters escaped.
int fail(const ReportStreams& streams, ExitStatus status, const std::string& message) {
  (void)write_all(streams.err, streams.err_text,
                  "noisefit-report: " + shown_in_message(message) + "\n");
  return exit_code(status);
}

// The outputs to write and the files never to be written; every output is
// checked before any is written (write_outputs).
struct Outputs {
  std::vector<KeptFile> kept;
  std::vector<OutputFile> files;
};

// Standard output, or status 2 with the reason when it cannot be written.
InputError standard_output_written(const ReportStreams& streams, const std::string& text) {
  if (write_out(streams, text)) return InputError{};
  return refused(std::string("standard output: write failed (") + std::strerror(errno) + ")");
}

int write_standard_output(const ReportStreams& streams, const std::string& text) {
  const InputError error = standard_output_written(streams, text);
  return !error ? 0 : fail(streams, error.status, error.message);
}

// The output files and standard output's report: the report is written once
// every output's temporary is complete and before any is put in place, so a
// run that cannot write its report leaves every named file as it was.
InputError write_everything(const Options& options, const Outputs& outputs,
                            const ReportStreams& streams, const std::string& standard_output) {
  // A run kept in memory (run_report_captured) writes no file: writing would
  // put signal handlers in place for the whole process.
  if (streams.out_text != nullptr && !outputs.files.empty()) {
    return refused(outputs.files.front().option + ": a run kept in memory writes no file");
  }
  return write_outputs(outputs.files, options.force, outputs.kept,
                       [&] { return standard_output_written(streams, standard_output); });
}

std::string violations_of(const PhysicalCheck& c) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (c.margins[i].state != ConditionState::violated) continue;
    if (!text.empty()) text += ", ";
    text += kConditionNames[i];
  }
  return text;
}

Outputs outputs_of(const Options& options, bool from_standard_input, const LoadedBench& bench) {
  // The files read are never written: FILE (or the file behind standard
  // input), IN and the bench's files, known by device and inode.
  Outputs out;
  if (from_standard_input) {
    out.kept.push_back({"standard input", standard_input_identity()});
  } else {
    out.kept.push_back({options.file, check_input_file(options.file).identity});
  }
  if (!options.merge_in.empty()) {
    out.kept.push_back({options.merge_in, check_input_file(options.merge_in).identity});
  }
  for (const std::string& path : bench.files_read) {
    out.kept.push_back({path, check_input_file(path).identity});
  }
  return out;
}

// An output named "-" is written on standard output, in place of the
// report's text (options.cpp lets one output at most be "-").
bool output_on_standard_output(const Options& options) {
  return options.svg == "-" || options.plot == "-" || options.output == "-";
}

void take_standard_output(Outputs& outputs, std::string& standard_output) {
  for (auto it = outputs.files.begin(); it != outputs.files.end(); ++it) {
    if (it->path != "-") continue;
    standard_output = std::move(it->bytes);
    outputs.files.erase(it);
    return;
  }
}

// The report's text on standard output before a --strict refusal, unless an
// output takes standard output: then nothing is written there.
void write_strict_report(const Options& options, const ReportStreams& streams,
                         const std::string& standard_output) {
  if (!output_on_standard_output(options)) (void)write_out(streams, standard_output);
}

bool writes_a_file(const Options& options) {
  return !options.merge_in.empty() || !options.svg.empty() || !options.plot.empty();
}

std::string strict_refusal(const Options& options, const std::string& what) {
  return what + (writes_a_file(options) ? "; no file written" : "");
}

// The sweep's frequency named by --at (a bare number in the file's unit).
int at_frequency(const Options& options, const MeasurementFile& file, const SweepReport& sweep,
                 std::string& error) {
  double hz = 0.0;
  std::string why;
  const std::string shown = std::string(option_name(OptionId::at)) + " " + options.at;
  if (!parse_frequency(options.at, file.layout.unit, hz, why)) {
    error = shown + ": " + why;
    return -1;
  }
  for (std::size_t i = 0; i < sweep.frequencies.size(); ++i) {
    const FrequencyReport& f = sweep.frequencies[i];
    if (!same_frequency(f.set.freq_hz, hz)) continue;
    if (f.failed) {
      error = shown + ": the fit at " + format_frequency(hz) + " failed";
      return -1;
    }
    return static_cast<int>(i);
  }
  error =
      shown + ": " + format_frequency(hz) + " is not a frequency of the sweep (" +
      frequency_range(sweep.frequencies.front().set.freq_hz, sweep.frequencies.back().set.freq_hz) +
      ")";
  return -1;
}

int run_sweep(const Options& options, const MeasurementFile& file, const std::string& shown,
              bool from_standard_input, const ReportStreams& streams, const RawBench& raw_bench,
              std::vector<RawReport>& raw_reports) {
  if (options.has_freq) {
    return fail(streams, ExitStatus::refused,
                shown + ", line " + std::to_string(file.layout.option_line) +
                    ": the option line gives the file's frequencies; " +
                    option_name(OptionId::freq) + " is for a file without one");
  }
  // The bench corrections, per frequency, before any fit: a frequency outside
  // a bench file's range refuses the whole run.
  LoadedBench bench;
  std::vector<MeasurementSet> device(options.bench.any() ? file.frequencies.size() : 0);
  std::vector<BenchReport> bench_reports(device.size());
  if (options.bench.any()) {
    const InputError load_error = load_bench(options.bench, bench);
    if (load_error) return fail(streams, load_error.status, load_error.message);
    for (std::size_t i = 0; i < device.size(); ++i) {
      const MeasurementSet& measured = file.frequencies[i];
      BenchReport& r = bench_reports[i];
      r.bench = &bench;
      r.freq_hz = measured.freq_hz;
      r.measured = &measured;
      const InputError error = correct_to_device(bench.files, measured.freq_hz, measured, shown,
                                                 device[i], r.rows, r.interpolated);
      if (error) return fail(streams, error.status, error.message);
      device[i].freq_hz = measured.freq_hz;
    }
  }
  SweepReport sweep;
  report_sweep(options.bench.any() ? device : file.frequencies, options.requests, sweep);
  // Raw bench data: each parameter's uncertainty split into its sources.
  if (!raw_reports.empty()) {
    add_raw_budgets(raw_bench, options.bench.any() ? &bench.files : nullptr, file.frequencies,
                    options.requests, raw_reports);
  }
  const SweepInput input{shown.c_str(), &file.layout, &sweep,
                         options.bench.any() ? &bench_reports : nullptr,
                         raw_reports.empty() ? nullptr : &raw_reports};

  int at = -1;
  if (!options.at.empty()) {
    std::string error;
    at = at_frequency(options, file, sweep, error);
    if (at < 0) return fail(streams, ExitStatus::refused, error);
  } else if (!options.svg.empty() &&
             (!options.requests.circles.empty() || !options.requests.gammas.empty())) {
    return fail(streams, ExitStatus::refused,
                std::string("a sweep's chart draws --circle and --nf at one frequency: give ") +
                    option_name(OptionId::at) + " FREQ");
  }

  std::string standard_output;
  if (options.json) {
    standard_output = render_sweep_json(input);
  } else if (options.touchstone) {
    standard_output = render_sweep_touchstone(input);
  } else {
    standard_output = render_sweep_table(input);
  }

  std::string violated;
  std::string badly_fitted;    // the residuals fail the chi-square test
  std::string pattern_warned;  // the pattern is warned (the first warning named)
  std::string first_warning;
  std::string failed;
  std::vector<NoiseRow> rows;
  std::size_t fitted_measurements = 0;
  for (const FrequencyReport& f : sweep.frequencies) {
    if (f.failed) {
      failed += (failed.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
      continue;
    }
    if (f.report.check.significant_violations() > 0) {
      violated += (violated.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
    }
    if (f.report.uncertainty.goodness.warned()) {
      badly_fitted += (badly_fitted.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
    }
    if (f.report.uncertainty.warned()) {
      if (pattern_warned.empty()) first_warning = f.report.uncertainty.warning();
      pattern_warned += (pattern_warned.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
    }
    NoiseRow& row = rows.emplace_back();
    row.freq_hz = f.set.freq_hz;
    row.report = &f.report;
    fitted_measurements += f.set.items.size();
  }
  // Every frequency failed: the report says why, and no file is written
  // (as for a failed single fit).
  if (rows.empty() && !sweep.frequencies.empty()) {
    write_strict_report(options, streams, standard_output);
    return fail(
        streams, ExitStatus::fit_failed,
        strict_refusal(options, shown + ": the fit failed at every frequency (" + failed + ")"));
  }
  if (options.strict && !violated.empty()) {
    write_strict_report(options, streams, standard_output);
    return fail(
        streams, ExitStatus::strict_refused,
        strict_refusal(options,
                       shown + ": the fitted parameters fail the physical check at " + violated));
  }
  if (options.strict && !pattern_warned.empty()) {
    write_strict_report(options, streams, standard_output);
    return fail(streams, ExitStatus::strict_refused,
                strict_refusal(options, shown + ": the pattern is warned at " + pattern_warned +
                                            ": " + first_warning));
  }
  if (options.strict && !badly_fitted.empty()) {
    (void)write_out(streams, standard_output);
    return fail(
        streams, ExitStatus::strict_refused,
        strict_refusal(options, shown +
                                    ": the residuals are larger than the declared "
                                    "uncertainties allow (chi-square p < " +
                                    printed("%g", kGoodnessOfFitWarnP) + ") at " + badly_fitted));
  }
  std::string sparse;  // the bench files interpolated across too large a phase step
  for (std::size_t i = 0; i < bench_reports.size(); ++i) {
    const std::string warning = interpolation_warning(bench_reports[i]);
    if (warning.empty()) continue;
    sparse += (sparse.empty() ? "" : "; ") + std::string("at ") +
              format_frequency(bench_reports[i].freq_hz) + ": " + warning;
  }
  if (options.strict && !sparse.empty()) {
    (void)write_out(streams, standard_output);
    return fail(streams, ExitStatus::strict_refused,
                strict_refusal(options, shown + ": the bench interpolation is warned " + sparse));
  }

  Outputs outputs = outputs_of(options, from_standard_input, bench);
  for (const std::string& path : raw_bench.files_read) {
    outputs.kept.push_back({path, check_input_file(path).identity});
  }
  if (!options.merge_in.empty()) {
    if (rows.empty())
      return fail(streams, ExitStatus::fit_failed,
                  shown + ": no frequency was fitted; nothing to merge");
    std::string source = std::to_string(fitted_measurements) + " measurements at " +
                         frequency_count(rows.size()) + " of " + shown;
    if (!failed.empty()) source += " (the fit failed at " + failed + ", left out)";
    std::string merged;
    const InputError merge_error =
        merge_s2p(options.merge_in, source, options.replace_noise, rows, merged);
    if (merge_error) return fail(streams, merge_error.status, merge_error.message);
    outputs.files.push_back({option_name(OptionId::output), options.output, std::move(merged)});
  }
  if (!options.svg.empty()) {
    outputs.files.push_back({option_name(OptionId::svg), options.svg, render_sweep_svg(input, at)});
  }
  if (!options.plot.empty()) {
    outputs.files.push_back({option_name(OptionId::plot), options.plot, render_sweep_plot(input)});
  }
  take_standard_output(outputs, standard_output);
  const InputError write_error = write_everything(options, outputs, streams, standard_output);
  if (write_error) return fail(streams, write_error.status, write_error.message);
  if (sweep.failed == 0) return 0;
  return fail(streams, ExitStatus::fit_failed,
              shown + ": the fit failed at " + std::to_string(sweep.failed) + " of " +
                  frequency_count(sweep.frequencies.size()) + " (" + failed + ")");
}

}  // namespace

int run_report(int argc, const char* const* argv, const ReportStreams& streams) {
  Options options;
  const InputError usage = parse_options(argc, argv, options);
  if (usage) return fail(streams, usage.status, usage.message);
  if (options.help) return write_standard_output(streams, usage_text());
  if (options.version)
    return write_standard_output(streams, "noisefit-report " NOISEFIT_VERSION "\n");
  if (options.plan.asked) {
    PlanOutput plan;
    const InputError error = plan_command(options.plan, options.requests.fit, options.file, plan);
    if (error) return fail(streams, error.status, error.message);
    if (!options.strict || !plan.warned) return write_standard_output(streams, plan.text);
    (void)write_out(streams, plan.text);
    return fail(streams, ExitStatus::strict_refused,
                "the pattern is warned (--strict): " + plan.warning);
  }

  MeasurementFile file;
  const InputError input_error = read_measurement_file(options.file.c_str(), file);
  if (input_error) return fail(streams, input_error.status, input_error.message);

  const bool from_standard_input = options.file == "-";
  const std::string shown = from_standard_input ? "standard input" : options.file;
  // Raw bench data (Y, HOTCOLD) become noise figures at the tuner plane
  // before every correction.
  RawBench raw_bench;
  std::vector<RawReport> raw_reports;
  const InputError raw_error = apply_raw_stage(options.raw, shown, file, raw_bench, raw_reports);
  if (raw_error) return fail(streams, raw_error.status, raw_error.message);
  if (file.layout.has_option_line) {
    return run_sweep(options, file, shown, from_standard_input, streams, raw_bench, raw_reports);
  }
  if (!options.plot.empty()) {
    return fail(streams, ExitStatus::refused,
                shown + ": " + option_name(OptionId::plot) +
                    " draws a sweep against frequency; the file has no option line (one "
                    "frequency)");
  }
  if (!options.at.empty()) {
    return fail(streams, ExitStatus::refused,
                shown + ": " + option_name(OptionId::at) +
                    " picks a frequency of a sweep; the file has no option line (one frequency)");
  }
  const InputError needed = frequency_needed(options);
  if (needed) return fail(streams, needed.status, needed.message);
  MeasurementSet& set = file.frequencies.front();
  // The frequency, when known: --freq with a unit, a bare --freq in GHz for
  // --touchstone alone; a bare --freq for --merge-s2p is in IN's unit.
  if (options.freq.has_unit || (options.has_freq && options.merge_in.empty())) {
    set.freq_hz = options.freq.hz(FrequencyUnit::ghz);
  }
  LoadedBench bench;
  BenchReport bench_report{&bench, 0.0, &set, {}, {}};
  MeasurementSet device;  // the measurements at the device, when corrected
  if (options.bench.any()) {
    const InputError bench_error = prepare_bench(options.bench, options.freq, options.merge_in,
                                                 shown, set, bench, bench_report, device);
    if (bench_error) return fail(streams, bench_error.status, bench_error.message);
    device.freq_hz = set.freq_hz;
  }
  const MeasurementSet& fitted = options.bench.any() ? device : set;
  Report report;
  const InputError fit_error = compute_report(fitted, options.requests, report);
  if (fit_error) return fail(streams, fit_error.status, shown + ": " + fit_error.message);
  std::string merged;
  if (!options.merge_in.empty()) {
    std::vector<NoiseRow> rows(1);
    rows[0].bare = !options.freq.has_unit;
    rows[0].decimal = options.freq.decimal;
    rows[0].freq_hz = options.freq.hz(FrequencyUnit::ghz);
    rows[0].report = &report;
    const InputError merge_error =
        merge_s2p(options.merge_in, std::to_string(set.items.size()) + " measurements of " + shown,
                  options.replace_noise, rows, merged);
    if (merge_error) return fail(streams, merge_error.status, merge_error.message);
    set.freq_hz = rows[0].freq_hz;
  }
  const ReportInput input{shown.c_str(), &shown_measurements(fitted, report), &report,
                          options.bench.any() ? &bench_report : nullptr, set.freq_hz};

  std::string standard_output;
  if (options.json) {
    standard_output = render_json(input);
  } else if (options.touchstone) {
    // In GHz; a bare --freq as given.
    standard_output = touchstone_noise_line(
        report, touchstone_frequency(options.freq.hz(FrequencyUnit::ghz), FrequencyUnit::ghz));
    standard_output += uncertainty_touchstone_comment(report);
  } else {
    standard_output = render_table(input);
  }

  const bool violated = report.check.significant_violations() > 0;
  if (options.strict && violated) {
    write_strict_report(options, streams, standard_output);
    return fail(
        streams, ExitStatus::strict_refused,
        strict_refusal(options, shown + ": the fitted parameters fail the physical check (" +
                                    violations_of(report.check) + ")"));
  }
  if (options.strict && report.uncertainty.warned()) {
    write_strict_report(options, streams, standard_output);
    return fail(streams, ExitStatus::strict_refused,
                strict_refusal(options,
                               shown + ": the pattern is warned: " + report.uncertainty.warning()));
  }
  if (options.strict && report.uncertainty.goodness.warned()) {
    (void)write_out(streams, standard_output);
    return fail(streams, ExitStatus::strict_refused,
                strict_refusal(
                    options, shown + ": " + goodness_of_fit_warning(report.uncertainty.goodness)));
  }
  if (options.strict && options.bench.any() && !interpolation_warning(bench_report).empty()) {
    (void)write_out(streams, standard_output);
    return fail(streams, ExitStatus::strict_refused,
                strict_refusal(options, shown + ": the bench interpolation is warned: " +
                                            interpolation_warning(bench_report)));
  }

  Outputs outputs = outputs_of(options, from_standard_input, bench);
  if (!options.merge_in.empty()) {
    outputs.files.push_back({option_name(OptionId::output), options.output, std::move(merged)});
  }
  if (!options.svg.empty()) {
    outputs.files.push_back({option_name(OptionId::svg), options.svg, render_svg(input)});
  }
  take_standard_output(outputs, standard_output);
  const InputError write_error = write_everything(options, outputs, streams, standard_output);
  if (write_error) return fail(streams, write_error.status, write_error.message);
  return 0;
}

CapturedRun run_report_captured(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"noisefit-report"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  CapturedRun run;
  ReportStreams streams;
  streams.out_text = &run.out;
  streams.err_text = &run.err;
  run.status = run_report(static_cast<int>(argv.size()) - 1, argv.data(), streams);
  return run;
}

}  // namespace nf::report
