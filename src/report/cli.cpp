// The whole run of noisefit-report: options, measurements, the fit, the
// outputs. The program's main calls it with the process's descriptors.
#include "report/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "noisefit_version.h"
#include "platform/posix_platform.h"
#include "report/files.h"
#include "report/measurements.h"
#include "report/names.h"
#include "report/options.h"
#include "report/plan_command.h"
#include "report/render.h"
#include "report/render_uncertainty.h"
#include "report/report.h"

namespace nf::report {
namespace {

// The run goes one way: the options are parsed, help, version and a plan are answered at once, and
// otherwise the measurements are read, fitted and rendered to strings in memory. Steps that can
// refuse hand back an InputError, and a nonzero status ends the run through fail, which prints the
// message and returns that status. The --strict checks come after the rendering and before the
// output files, so a refused run leaves those files alone. Standard output is written last on the
// normal path.
bool write_all(int fd, const std::string& bytes) {
  const ::nf::WriteAllResult result = ::nf::write_all(fd, bytes.data(), bytes.size());
  // Hands the write's error on through errno, where write_standard_output reads it for its
  // message.
  errno = result.error;
  return result.written == bytes.size();
}

// One line on standard error; whatever came from outside (names, values) is
// shown with its control characters escaped.
int fail(const ReportStreams& streams, int status, const std::string& message) {
  (void)write_all(streams.err, "noisefit-report: " + shown_in_message(message) + "\n");
  // Returned unchanged even if the message could not be written, so that callers can end with
  // "return fail(...)".
  return status;
}

// Standard output, or status 2 with the reason when it cannot be written.
int write_standard_output(const ReportStreams& streams, const std::string& text) {
  if (write_all(streams.out, text)) return 0;
  return fail(streams, 2,
              std::string("standard output: write failed (") + std::strerror(errno) + ")");
}

// The two arrays run in parallel, so a new condition needs its name and its flag at the same
// index. With fmin_ok and gamma_ok false, the text is the first and third names joined by ", ";
// with all four true it is empty.
std::string violations_of(const PhysicalCheck& c) {
  std::string text;
  const char* names[4] = {kConditionFmin, kConditionR, kConditionGamma, kConditionBound};
  const bool oks[4] = {c.fmin_ok, c.r_ok, c.gamma_ok, c.bound_ok};
  for (int i = 0; i < 4; ++i) {
    if (oks[i]) continue;
    if (!text.empty()) text += ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

int run_report(int argc, const char* const* argv, const ReportStreams& streams) {
  Options options;
  const InputError usage = parse_options(argc, argv, options);
  if (usage.status != 0) return fail(streams, usage.status, usage.message);
  if (options.help) return write_standard_output(streams, usage_text());
  if (options.version)
    return write_standard_output(streams, "noisefit-report " NOISEFIT_VERSION "\n");
  if (options.plan.asked) {
    PlanOutput plan;
    const InputError error = plan_command(options.plan, options.requests.fit, options.file, plan);
    if (error.status != 0) return fail(streams, error.status, error.message);
    // Under --strict a warned plan is still printed in full; only the message and status 4 set it
    // apart.
    if (!options.strict || !plan.warned) return write_standard_output(streams, plan.text);
    (void)write_all(streams.out, plan.text);
    return fail(streams, 4, "the pattern is warned (--strict): " + plan.warning);
  }

  MeasurementSet set;
  const InputError input_error = read_measurements(options.file.c_str(), set);
  if (input_error.status != 0) return fail(streams, input_error.status, input_error.message);

  const bool from_standard_input = options.file == "-";
  const std::string shown = from_standard_input ? "standard input" : options.file;
  Report report;
  const InputError fit_error = compute_report(set, options.requests, report);
  if (fit_error.status != 0)
    return fail(streams, fit_error.status, shown + ": " + fit_error.message);
  // Borrows pointers to shown and report, so both must stay alive and unchanged until the last
  // renderer, render_svg, has run.
  const ReportInput input{shown.c_str(), &shown_measurements(set, report), &report};

  std::string merged;
  // Merged in memory well before it is written, so a refused merge ends the run with nothing
  // printed or created.
  if (!options.merge_in.empty()) {
    const InputError merge_error = merge_s2p(options.merge_in, options.freq, input, merged);
    if (merge_error.status != 0) return fail(streams, merge_error.status, merge_error.message);
  }

  std::string standard_output;
  // JSON wins if both flags are set, and the table is the default.
  if (options.json) {
    standard_output = render_json(input);
  } else if (options.touchstone) {
    standard_output =
        touchstone_noise_line(report, options.freq) + uncertainty_touchstone_comment(report);
  } else {
    standard_output = render_table(input);
  }

  const bool violated = report.check.violations() > 0;
  // The result still goes to standard output, so the user can see what failed. This test comes
  // before the warning's: a run with both problems reports only the violations.
  if (options.strict && violated) {
    (void)write_all(streams.out, standard_output);
    return fail(streams, 4,
                shown + ": the fitted parameters fail the physical check (" +
                    violations_of(report.check) + "); no file written");
  }
  if (options.strict && report.uncertainty.warned()) {
    (void)write_all(streams.out, standard_output);
    return fail(
        streams, 4,
        shown + ": the pattern is warned: " + report.uncertainty.warning() + "; no file written");
  }

  // The files read are never written: FILE (or the file behind standard
  // input) and IN, known by device and inode.
  std::vector<KeptFile> kept;
  // Standard input has no path to look up, so its identity comes from its own function.
  if (from_standard_input) {
    kept.push_back({"standard input", standard_input_identity()});
  } else {
    kept.push_back({options.file, check_input_file(options.file).identity});
  }
  std::vector<OutputFile> outputs;
  if (!options.merge_in.empty()) {
    kept.push_back({options.merge_in, check_input_file(options.merge_in).identity});
    outputs.push_back({option_name(OptionId::output), options.output, std::move(merged)});
  }
  if (!options.svg.empty()) {
    outputs.push_back({option_name(OptionId::svg), options.svg, render_svg(input)});
  }
  // The files go first: if they are refused, standard output stays empty and the status tells why.
  const InputError write_error = write_outputs(outputs, options.force, kept);
  if (write_error.status != 0) return fail(streams, write_error.status, write_error.message);
  return write_standard_output(streams, standard_output);
}

}  // namespace nf::report
