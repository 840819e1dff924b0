// The command line of noisefit-report: one table of options, from which both
// the parsing and the usage text come.
#pragma once

#include <string>

#include "report/bench_correction.h"
#include "report/frequency.h"
#include "report/measurements.h"
#include "report/plan_command.h"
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
  replace_noise,
  input_network,
  receiver,
  dut,
  output_network,
  svg,
  at,
  plot,
  force,
  strict,
  sigma_nf,
  sigma_gamma,
  monte_carlo,
  seed,
  reject_outliers,
  physical,
  plan,
  device,
  max_gamma,
  candidates,
  points,
  help,
  version,
};

enum class Arity {
  flag,            // no value
  single_value,    // a value, at most once
  repeated_value,  // a value, any number of times
};

// The modes of a run: a fit of FILE's measurements, --plan choosing points,
// --plan FILE judging FILE's points. An option given in a mode that is not
// among its row's modes is refused (one rule, one message).
inline constexpr unsigned kFitMode = 1;
inline constexpr unsigned kPlanMode = 2;
inline constexpr unsigned kJudgeMode = 4;
inline constexpr unsigned kEveryMode = kFitMode | kPlanMode | kJudgeMode;

struct OptionRow {
  OptionId id;
  const char* name;
  const char* value_name;  // in the usage text; nullptr for a flag
  Arity arity;
  const char* help;           // its lines separated by '\n'
  unsigned modes = kFitMode;  // where it is used
};

// The options in the order of the usage text.
inline constexpr OptionRow kOptionTable[] = {
    {OptionId::circle, "--circle", "NF", Arity::repeated_value,
     "constant-noise circle for NF dB (repeatable)"},
    {OptionId::nf, "--nf", "MAG@ANG", Arity::repeated_value,
     "noise figure predicted at a source reflection\ncoefficient (repeatable)"},
    {OptionId::json, "--json", nullptr, Arity::flag, "the whole report as one JSON object"},
    {OptionId::touchstone, "--touchstone", nullptr, Arity::flag,
     "the Touchstone 1.1 noise-parameter line (needs --freq\nwithout an option line)"},
    {OptionId::freq, "--freq", "F", Arity::single_value,
     "frequency of a file without an option line: with a\nunit (2GHz, 1950MHz, 2e9Hz), or a bare "
     "number in\nIN's unit with --merge-s2p, otherwise GHz"},
    {OptionId::merge_s2p, "--merge-s2p", "IN", Arity::single_value,
     "write IN's network data and the noise block to the\nfile named by --output (needs --freq "
     "without an\noption line)"},
    {OptionId::output, "--output", "OUT", Arity::single_value, "the file --merge-s2p writes"},
    {OptionId::replace_noise, "--replace-noise", nullptr, Arity::flag,
     "--merge-s2p: replace IN's noise block (its lines\nafter the network data) with the new one"},
    {OptionId::input_network, "--input-network", "FIX", Arity::single_value,
     "Touchstone two-port between the tuner (port 1) and\nthe device: the measurements are taken "
     "to the\ndevice's input (needs --freq)"},
    {OptionId::receiver, "--receiver", "RX", Arity::single_value,
     "the receiver's noise: a Touchstone file with a noise\nblock, or NFMIN_DB,RN_OHM,MAG@ANG "
     "(needs --dut)"},
    {OptionId::dut, "--dut", "DUT", Arity::single_value,
     "the device's S-parameters, used with --receiver\nand --output-network"},
    {OptionId::output_network, "--output-network", "FIX2", Arity::single_value,
     "Touchstone two-port between the device and the\nreceiver (needs --dut)"},
    {OptionId::svg, "--svg", "FILE", Arity::single_value,
     "a Smith chart of the measurements, GAopt and circles\n(a sweep's: Gopt across frequency)"},
    {OptionId::at, "--at", "FREQ", Arity::single_value,
     "the frequency of a sweep whose measurements, circles\nand --nf points --svg draws (a bare "
     "number in the\nfile's unit)"},
    {OptionId::plot, "--plot", "FILE.svg", Arity::single_value,
     "a sweep's NFmin, Rn, |Gopt| and angle of Gopt against\nfrequency, four panels"},
    {OptionId::force, "--force", nullptr, Arity::flag,
     "replace an existing --output, --svg or --plot file"},
    {OptionId::strict, "--strict", nullptr, Arity::flag,
     "exit with status 4 when the parameters fail the\nphysical check, the pattern is warned, "
     "the\nresiduals fail the chi-square test (p < 0.001) or\na bench file is interpolated "
     "across a phase step\nabove 30 degrees",
     kEveryMode},
    {OptionId::sigma_nf, "--sigma-nf", "DB", Arity::single_value,
     "standard uncertainty of a measured noise figure\n(from 0.0001 to 10 dB; default 0.05 dB)",
     kEveryMode},
    {OptionId::sigma_gamma, "--sigma-gamma", "G", Arity::single_value,
     "standard uncertainty of each component of Gamma_s\n(0, or from 1e-06 to 0.25; default 0)",
     kEveryMode},
    {OptionId::monte_carlo, "--monte-carlo", "N", Arity::single_value,
     "refit N simulated measurement sets and show the\nspread of the parameters", kEveryMode},
    {OptionId::seed, "--seed", "S", Arity::single_value,
     "seed of --monte-carlo's simulated errors (default 1)", kEveryMode},
    {OptionId::reject_outliers, "--reject-outliers", nullptr, Arity::flag,
     "refit without the measurements flagged as outliers\n(never below 5 measurements)"},
    {OptionId::physical, "--physical", nullptr, Arity::flag,
     "keep the fit inside the physical region"},
    {OptionId::plan, "--plan", nullptr, Arity::flag,
     "no measurements: choose tuner points and print a\nmeasurement template; with FILE, judge "
     "FILE's points",
     kPlanMode | kJudgeMode},
    {OptionId::device, "--device", "NFMIN_DB,RN_OHM,MAG@ANG", Arity::single_value,
     "the device --plan assumes (default 0.5,10,0.5@60)", kPlanMode | kJudgeMode},
    {OptionId::max_gamma, "--max-gamma", "M", Arity::single_value,
     "--plan's candidates: a grid of |Gamma_s| <= M\n(default 0.8)", kPlanMode},
    {OptionId::candidates, "--candidates", "FILE", Arity::single_value,
     "--plan's candidates: the Gamma_s (MAG ANG) of FILE", kPlanMode},
    {OptionId::points, "--points", "K", Arity::single_value,
     "how many points --plan chooses (default 7)", kPlanMode},
    {OptionId::help, "--help", nullptr, Arity::flag, "show this text", kEveryMode},
    {OptionId::version, "--version", nullptr, Arity::flag, "show the version", kEveryMode},
};

// The name of an option as written on the command line.
const char* option_name(OptionId id);

// A refusal of the command line (status 2): what, then " (see --help)".
InputError usage_error(const std::string& what);

struct Options;

// The values of the uncertainty and planning options (uncertainty_options.cpp).
InputError take_uncertainty_value(Options& options, OptionId id, const std::string& shown,
                                  const std::string& value);
InputError check_uncertainty_combination(const Options& options);

struct Options {
  bool help = false;
  bool version = false;
  std::string file;  // "-": standard input
  bool json = false;
  bool touchstone = false;
  bool strict = false;
  bool force = false;
  bool has_freq = false;
  GivenFrequency freq;         // --freq as given (a bare number: in GHz, or in IN's unit)
  std::string at;              // --at as given (read against the file's unit)
  std::string plot;            // --plot
  std::string merge_in;        // --merge-s2p
  std::string output;          // --output
  bool replace_noise = false;  // --replace-noise
  std::string svg;             // --svg
  BenchPaths bench;            // --input-network, --receiver, --dut, --output-network
  Requests requests;           // with the fit settings of the uncertainty options
  PlanOptions plan;
};

// Fills options from the arguments after the program name; a usage error is
// status 2 with its message.
InputError parse_options(int argc, const char* const* argv, Options& options);

// For a file without an option line: --touchstone and --merge-s2p need
// --freq (a usage error, status 2).
InputError frequency_needed(const Options& options);

// The text of --help.
std::string usage_text();

}  // namespace nf::report
