// noisefit-report: the noise parameters of a device fitted to four or more
// noise-figure measurements, reported as a table, JSON, a Touchstone noise
// line or block, and a Smith chart.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "noisefit_version.h"
#include "platform/posix_platform.h"
#include "report/measurements.h"
#include "report/options.h"
#include "report/render.h"
#include "report/report.h"

namespace {

bool write_all(int fd, const std::string& bytes) {
  const nf::WriteAllResult result = nf::write_all(fd, bytes.data(), bytes.size());
  errno = result.error;
  return result.written == bytes.size();
}

int fail(int status, const std::string& message) {
  (void)write_all(2, "noisefit-report: " + message + "\n");
  return status;
}

std::string violations_of(const nf::report::PhysicalCheck& c) {
  std::string text;
  const char* names[4] = {nf::report::kConditionFmin, nf::report::kConditionR,
                          nf::report::kConditionGamma, nf::report::kConditionBound};
  const bool oks[4] = {c.fmin_ok, c.r_ok, c.gamma_ok, c.bound_ok};
  for (int i = 0; i < 4; ++i) {
    if (oks[i]) continue;
    if (!text.empty()) text += ", ";
    text += names[i];
  }
  return text;
}

int run(int argc, char** argv) {
  using namespace nf::report;
  static Options options;
  const InputError usage = parse_options(argc, argv, options);
  if (usage.status != 0) return fail(usage.status, usage.message);
  if (options.help) return write_all(1, kUsage) ? 0 : 2;
  if (options.version) return write_all(1, "noisefit-report " NOISEFIT_VERSION "\n") ? 0 : 2;

  static MeasurementSet set;
  const InputError input_error = read_measurements(options.file.c_str(), set);
  if (input_error.status != 0) return fail(input_error.status, input_error.message);

  const std::string shown = options.file == "-" ? "standard input" : options.file;
  static Report report;
  const InputError fit_error = compute_report(set, options.requests, report);
  if (fit_error.status != 0) return fail(fit_error.status, shown + ": " + fit_error.message);
  const ReportInput input{shown.c_str(), &set, &report};

  std::string merged;
  if (!options.merge_in.empty()) {
    std::string in_text;
    if (!read_whole_file(options.merge_in, in_text)) {
      return fail(2, options.merge_in + ": cannot be read (" + std::strerror(errno) + ")");
    }
    const InputError merge_error =
        merge_s2p(options.merge_in, in_text, options.freq, input, merged);
    if (merge_error.status != 0) return fail(merge_error.status, merge_error.message);
  }

  std::string standard_output;
  if (options.json) {
    standard_output = render_json(input);
  } else if (options.touchstone) {
    standard_output = touchstone_noise_line(report, options.freq);
  } else {
    standard_output = render_table(input);
  }

  const bool violated = report.check.violations() > 0;
  if (options.strict && violated) {
    (void)write_all(1, standard_output);
    return fail(4, shown + ": the fitted parameters fail the physical check (" +
                       violations_of(report.check) + "); no file written");
  }

  std::vector<std::string> inputs;
  if (options.file != "-") inputs.push_back(options.file);
  if (!options.merge_in.empty()) inputs.push_back(options.merge_in);
  if (!options.merge_in.empty()) {
    const InputError error =
        write_new_file(options.output, merged, options.force, "--output", inputs);
    if (error.status != 0) return fail(error.status, error.message);
  }
  if (!options.svg.empty()) {
    const InputError error =
        write_new_file(options.svg, render_svg(input), options.force, "--svg", inputs);
    if (error.status != 0) return fail(error.status, error.message);
  }
  if (!write_all(1, standard_output)) {
    return fail(2, std::string("standard output: write failed (") + std::strerror(errno) + ")");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed pipe fails as a write error instead of ending the
  // process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return run(argc, argv);
}
