// The command line of noisefit-report.
#pragma once

#include <string>

#include "report/measurements.h"
#include "report/report.h"

namespace nf::report {

struct Options {
  bool help = false;
  bool version = false;
  std::string file;  // "-": standard input
  bool json = false;
  bool touchstone = false;
  bool strict = false;
  bool force = false;
  bool has_freq = false;
  double freq = 0.0;
  std::string merge_in;  // --merge-s2p
  std::string output;    // --output
  std::string svg;       // --svg
  Requests requests;
};

// Fills options from the arguments after the program name; a usage error is
// status 2 with its message.
InputError parse_options(int argc, const char* const* argv, Options& options);

extern const char kUsage[];

}  // namespace nf::report
