// The whole run of noisefit-report, callable in process (the program's main,
// the fuzz target, tests).
#pragma once

#include <string>
#include <vector>

#include "report/command/report_streams.h"

namespace nf::report {

// Runs noisefit-report on the arguments as main receives them (argv[0] the
// program's name) and returns its exit status: 0, 2 (input refused), 3 (a fit failed) or 4
// (--strict).
int run_report(int argc, const char* const* argv, const ReportStreams& streams = {});

// A run whose standard output and messages are kept in memory (the Python
// module's noisefit.report): args are the arguments after the program's name.
// An output file named is refused (status 2) before anything is written. Reentrant
// as long as FILE is not "-": the run touches no descriptor but those of the
// files it reads, and no signal disposition, umask or other process-wide state.
struct CapturedRun {
  int status = 0;
  std::string out;
  std::string err;
};
CapturedRun run_report_captured(const std::vector<std::string>& args);

}  // namespace nf::report
