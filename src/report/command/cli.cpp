// The whole run of noisefit-report: the command line, then --help,
// --version, --plan or the fit (pipeline.h). The program's main calls it
// with the process's descriptors.
#include "report/command/cli.h"

#include <string>
#include <vector>

#include "noisefit_version.h"
#include "report/command/options.h"
#include "report/command/pipeline.h"
#include "report/command/plan_command.h"

namespace nf::report {
namespace {

int write_standard_output(const ReportStreams& streams, const std::string& text) {
  const InputError error = standard_output_written(streams, text);
  return !error ? 0 : fail(streams, error);
}

// --plan: the points chosen (or FILE's judged) and the template.
int run_plan(const Options& options, const ReportStreams& streams) {
  PlanOutput plan;
  if (InputError e = plan_command(options.plan, options.requests.fit, options.file, plan)) {
    return fail(streams, e);
  }
  if (!options.strict || !plan.warned) return write_standard_output(streams, plan.text);
  (void)write_out(streams, plan.text);
  return fail(streams, ExitStatus::strict_refused,
              "the pattern is warned (--strict): " + plan.warning);
}

}  // namespace

int run_report(int argc, const char* const* argv, const ReportStreams& streams) {
  Options options;
  if (InputError usage = parse_options(argc, argv, options)) return fail(streams, usage);
  if (options.help) return write_standard_output(streams, usage_text());
  if (options.version) {
    return write_standard_output(streams, "noisefit-report " NOISEFIT_VERSION "\n");
  }
  if (options.plan.asked) return run_plan(options, streams);
  return run_fit(options, streams);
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
