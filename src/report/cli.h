// The whole run of noisefit-report, callable in process (the program's main,
// the fuzz target, tests).
#pragma once

namespace nf::report {

// Where the run writes its standard output and its messages.
struct ReportStreams {
  int out = 1;
  int err = 2;
};

// Runs noisefit-report on the arguments as main receives them (argv[0] the
// program's name) and returns its exit status: 0, 2 (input refused), 3 (a fit failed) or 4
// (--strict).
int run_report(int argc, const char* const* argv, const ReportStreams& streams = {});

}  // namespace nf::report
