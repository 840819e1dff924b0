// The output formats of a fit (output_formats.h).
#include "report/command/output_formats.h"

#include "report/computing/compute_report.h"
#include "report/output/render.h"
#include "report/output/render_uncertainty.h"
#include "report/vocabulary/frequency.h"

namespace nf::report {
namespace {

// What the renderers of one frequency's report take.
ReportInput report_input(const Run& run) {
  // Taking front() is right only for a run of one frequency, so callers test run.one_frequency
  // first. fit() in pipeline.cpp has by then ended a run whose single fit failed, so this report
  // comes from a fit that succeeded.
  const FrequencyReport& f = run.sweep.frequencies.front();
  // The result holds pointers into run, so run must outlive it and its vectors must not change
  // while a renderer uses it. An empty bench or raw vector becomes nullptr, since front() of an
  // empty vector is undefined.
  return ReportInput{run.shown.c_str(),
                     &shown_measurements(f.set, f.report),
                     &f.report,
                     run.bench_reports.empty() ? nullptr : &run.bench_reports.front(),
                     f.set.freq_hz,
                     false,
                     run.raw_reports.empty() ? nullptr : &run.raw_reports.front()};
}

// What a sweep's renderers take.
SweepInput sweep_input(const Run& run) {
  // A sweep passes the whole vectors where report_input passes their first elements; here too an
  // empty one becomes nullptr.
  return SweepInput{run.shown.c_str(), &run.file.layout, &run.sweep,
                    run.bench_reports.empty() ? nullptr : &run.bench_reports,
                    run.raw_reports.empty() ? nullptr : &run.raw_reports};
}

InputError table(const Run& run, std::string& bytes) {
  bytes =
      run.one_frequency ? render_table(report_input(run)) : render_sweep_table(sweep_input(run));
  return InputError{};
}

InputError json(const Run& run, std::string& bytes) {
  bytes = run.one_frequency ? render_json(report_input(run)) : render_sweep_json(sweep_input(run));
  return InputError{};
}

InputError touchstone(const Run& run, std::string& bytes) {
  if (!run.one_frequency) {
    bytes = render_sweep_touchstone(sweep_input(run));
    return InputError{};
  }
  // One line, its frequency in GHz.
  const FrequencyReport& f = run.sweep.frequencies.front();
  bytes = touchstone_noise_line(f.report, touchstone_frequency(f.set.freq_hz, FrequencyUnit::ghz));
  bytes += uncertainty_touchstone_comment(f.report);
  return InputError{};
}

// IN (read once, run.merge_in) with the noise block of every fitted
// frequency.
InputError merged(const Run& run, std::string& bytes) {
  std::vector<NoiseRow> rows;
  std::size_t measurements = 0;
  std::string failed;
  for (const FrequencyReport& f : run.sweep.frequencies) {
    // A failed frequency adds neither a row nor its measurements, only its name for the source
    // text. With three frequencies of 8 measurements and one failed, rows holds 2 and measurements
    // is 16.
    if (f.failed) {
      failed += (failed.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
      continue;
    }
    // The reference is used only within this pass, because the next emplace_back may move the
    // rows. row.report points into run.sweep, which stays in place through the merge.
    NoiseRow& row = rows.emplace_back();
    row.freq_hz = f.set.freq_hz;
    row.report = &f.report;
    measurements += f.set.items.size();
  }
  std::string source;
  if (run.one_frequency) {
    // There is a first row here because a failed single fit ended the run before rendering. bare
    // records that --freq came without a unit, the case in which settle_frequency read it in IN's
    // unit.
    rows.front().bare = !run.options.freq.has_unit;
    source = std::to_string(run.sweep.frequencies.front().set.items.size()) + " measurements of " +
             run.shown;
  } else {
    // A sweep can get this far with every frequency failed, since fit() does not refuse that; the
    // run then ends here with status 3, before any file is written.
    if (rows.empty()) {
      return InputError{ExitStatus::fit_failed,
                        run.shown + ": no frequency was fitted; nothing to merge"};
    }
    source = std::to_string(measurements) + " measurements at " + frequency_count(rows.size()) +
             " of " + run.shown;
    if (!failed.empty()) source += " (the fit failed at " + failed + ", left out)";
  }
  return merge_s2p(run.merge_in, run.merge_in_text, source, run.options.replace_noise, rows, bytes);
}

InputError smith_chart(const Run& run, std::string& bytes) {
  bytes = run.one_frequency ? render_svg(report_input(run))
                            : render_sweep_svg(sweep_input(run), run.at);
  return InputError{};
}

InputError frequency_plot(const Run& run, std::string& bytes) {
  // There is no branch for one frequency: this row's sweep_only makes
  // check_formats_for_one_frequency refuse that form before the fit.
  bytes = render_sweep_plot(sweep_input(run));
  return InputError{};
}

// The reports on standard output first (the first asked is written), then
// the files, in the order they are checked and written.
constexpr OutputFormat kOutputFormats[] = {
    {.asked = [](const Options& o) { return o.json; }, .render = json},              // --json
    {.asked = [](const Options& o) { return o.touchstone; }, .render = touchstone},  // --touchstone
    {.asked = nullptr, .render = table},  // the table, when neither is asked
    {.asked = [](const Options& o) { return !o.merge_in.empty(); },
     .file = &Options::output,
     .file_option = OptionId::output,
     .render = merged},
    {.asked = [](const Options& o) { return !o.svg.empty(); },
     .file = &Options::svg,
     .file_option = OptionId::svg,
     .render = smith_chart},
    {.asked = [](const Options& o) { return !o.plot.empty(); },
     .file = &Options::plot,
     .file_option = OptionId::plot,
     .sweep_only = " draws a sweep against frequency",
     .render = frequency_plot},
};

}  // namespace

bool format_asked(const OutputFormat& format, const Options& options) {
  // The null test must come first, as calling a null function pointer is undefined; a row without
  // a condition counts as asked.
  return format.asked == nullptr || format.asked(options);
}

InputError check_formats_for_one_frequency(const Run& run) {
  for (const OutputFormat& format : kOutputFormats) {
    if (format.sweep_only == nullptr || !format_asked(format, run.options)) continue;
    return refused(run.shown + ": " + option_name(format.file_option) + format.sweep_only +
                   "; the file has no option line (one frequency)");
  }
  return InputError{};
}

bool output_on_standard_output(const Options& options) {
  for (const OutputFormat& format : kOutputFormats) {
    // The member pointer may be applied only after the test for nullptr, so the order of these
    // conditions matters.
    if (format.file != nullptr && format_asked(format, options) && options.*format.file == "-") {
      return true;
    }
  }
  return false;
}

bool writes_a_file(const Options& options) {
  for (const OutputFormat& format : kOutputFormats) {
    // An output named "-" counts here as well, since the path is not looked at.
    if (format.file != nullptr && format_asked(format, options)) return true;
  }
  return false;
}

InputError render_report(Run& run) {
  for (const OutputFormat& format : kOutputFormats) {
    // The first matching row returns, so the table's row, which always matches, has to stay after
    // the other reports. With both --json and --touchstone, JSON is written.
    if (format.file != nullptr || !format_asked(format, run.options)) continue;
    return format.render(run, run.standard_output);
  }
  return InputError{};
}

InputError render_files(Run& run) {
  for (const OutputFormat& format : kOutputFormats) {
    if (format.file == nullptr || !format_asked(format, run.options)) continue;
    OutputFile& out = run.files.emplace_back();
    out.option = option_name(format.file_option);
    // The path may be "-"; take_standard_output later moves such an entry's bytes out of
    // run.files.
    out.path = run.options.*format.file;
    // On a refusal the unfinished entry stays in run.files, but run_fit returns before
    // write_everything, so it never reaches the disk.
    if (InputError e = format.render(run, out.bytes)) return e;
  }
  return InputError{};
}

}  // namespace nf::report
