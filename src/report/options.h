// The command line of noisefit-report: one table of options, from which both
// the parsing and the usage text come.
#pragma once

#include <string>

#include "report/measurements.h"
#include "report/report.h"

namespace nf::report {

enum class OptionId {
  circle,
  nf,
  json,
  touchstone,
  freq,
  merge_s2p,
  output,
  svg,
  force,
  strict,
  help,
  version,
};

enum class Arity {
  flag,            // no value
  single_value,    // a value, at most once
  repeated_value,  // a value, any number of times
};

struct OptionSpec {
  OptionId id;
  const char* name;
  const char* value_name;  // in the usage text; nullptr for a flag
  Arity arity;
  const char* help;  // its lines separated by '\n'
};

// The options in the order of the usage text.
inline constexpr OptionSpec kOptionTable[] = {
    {OptionId::circle, "--circle", "NF", Arity::repeated_value,
     "constant-noise circle for NF dB (repeatable)"},
    {OptionId::nf, "--nf", "MAG@ANG", Arity::repeated_value,
     "noise figure predicted at a source reflection\ncoefficient (repeatable)"},
    {OptionId::json, "--json", nullptr, Arity::flag, "the whole report as one JSON object"},
    {OptionId::touchstone, "--touchstone", nullptr, Arity::flag,
     "the Touchstone 1.1 noise-parameter line (needs --freq)"},
    {OptionId::freq, "--freq", "F", Arity::single_value,
     "frequency of the measurements, in the unit of the\nTouchstone file (GHz for --touchstone "
     "alone)"},
    {OptionId::merge_s2p, "--merge-s2p", "IN", Arity::single_value,
     "write IN's network data and the noise-parameter line\nto the file named by --output (needs "
     "--freq)"},
    {OptionId::output, "--output", "OUT", Arity::single_value, "the file --merge-s2p writes"},
    {OptionId::svg, "--svg", "FILE", Arity::single_value,
     "a Smith chart of the measurements, GAopt and circles"},
    {OptionId::force, "--force", nullptr, Arity::flag,
     "replace an existing --output or --svg file"},
    {OptionId::strict, "--strict", nullptr, Arity::flag,
     "exit with status 4 when the parameters fail the\nphysical check"},
    {OptionId::help, "--help", nullptr, Arity::flag, "show this text"},
    {OptionId::version, "--version", nullptr, Arity::flag, "show the version"},
};

// The name of an option as written on the command line.
const char* option_name(OptionId id);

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

// The text of --help.
std::string usage_text();

}  // namespace nf::report
