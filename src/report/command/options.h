// The command line of noisefit-report: one table of options, from which the
// parsing, the plain combination checks and the usage text come; the tests
// check the manual page, the completion and the README against it.
#pragma once

#include <string>

#include "report/command/plan_command.h"
#include "report/computing/bench_correction.h"
#include "report/computing/raw_stage.h"
#include "report/computing/report.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/declared_ranges.h"
#include "report/vocabulary/frequency.h"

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
  tuner,
  enr,
  t_ambient,
  source_gamma,
  sigma_y,
  sigma_enr,
  sigma_t_ambient,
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

// What an option's value is: what the completion offers after it (a file
// name for a path, nothing for the others) and what its refusals say.
enum class ValueKind {
  flag,                      // no value
  number,                    // a decimal number
  number_with_unit,          // a frequency: a number with an optional unit
  mag_at_ang,                // MAG@ANG, angle in degrees
  count,                     // a whole number within the row's count range
  noise_parameters,          // NFMIN_DB,RN_OHM,MAG@ANG (noise_parameter_text.h)
  path,                      // a file name
  path_or_noise_parameters,  // a file name, or NFMIN_DB,RN_OHM,MAG@ANG
};

// A set of options, one bit per OptionId.
using OptionSet = unsigned long long;
constexpr OptionSet option_bit(OptionId id) {
  return OptionSet{1} << static_cast<unsigned>(id);
}

// The accepted values of a count, both ends included.
struct CountRange {
  unsigned long long low = 0;
  unsigned long long high = 0;
};

struct OptionRow {
  OptionId id;
  const char* name;
  const char* value_name;  // in the usage text; nullptr for a flag
  Arity arity;
  ValueKind kind;
  const char* help;                         // its lines separated by '\n'
  unsigned modes = kFitMode;                // where it is used
  const char* default_value = nullptr;      // as written on the command line
  const DeclaredRange* declared = nullptr;  // the range of a declared uncertainty
  CountRange count = {};                    // a count's range
  // Plain pairs, each refused in one message (check_combination):
  OptionSet needs = 0;              // "X needs Y" when Y is not given
  const char* needs_why = nullptr;  // after it: "X needs Y (why)"
  OptionSet only_with = 0;          // "X is used only with Y or Z" when none is given
  OptionSet excludes = 0;           // "X and Y cannot be combined"
};

// Why --receiver and --output-network need --dut.
inline constexpr char kDutWhy[] =
    "the device's S-parameters: its output reflection and available gain";

// The options in the order of the usage text.
inline constexpr OptionRow kOptionTable[] = {
    {.id = OptionId::circle,
     .name = "--circle",
     .value_name = "NF",
     .arity = Arity::repeated_value,
     .kind = ValueKind::number,
     .help = "constant-noise circle for NF dB (repeatable)"},
    {.id = OptionId::nf,
     .name = "--nf",
     .value_name = "MAG@ANG",
     .arity = Arity::repeated_value,
     .kind = ValueKind::mag_at_ang,
     .help = "noise figure predicted at a source reflection\ncoefficient (repeatable)"},
    {.id = OptionId::json,
     .name = "--json",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "the whole report as one JSON object",
     .excludes = option_bit(OptionId::touchstone)},
    {.id = OptionId::touchstone,
     .name = "--touchstone",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "the Touchstone 1.1 noise-parameter line (needs --freq\nwithout an option line)"},
    {.id = OptionId::freq,
     .name = "--freq",
     .value_name = "F",
     .arity = Arity::single_value,
     .kind = ValueKind::number_with_unit,
     .help = "frequency of a file without an option line: with a\nunit (2GHz, 1950MHz, 2e9Hz), or "
             "a bare "
             "number in\nIN's unit with --merge-s2p, otherwise GHz"},
    {.id = OptionId::merge_s2p,
     .name = "--merge-s2p",
     .value_name = "IN",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help =
         "write IN's network data and the noise block to the\nfile named by --output (needs --freq "
         "without an\noption line)",
     .needs = option_bit(OptionId::output)},
    {.id = OptionId::output,
     .name = "--output",
     .value_name = "OUT",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "the file --merge-s2p writes",
     .only_with = option_bit(OptionId::merge_s2p)},
    {.id = OptionId::replace_noise,
     .name = "--replace-noise",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "--merge-s2p: replace IN's noise block (its lines\nafter the network data) with the "
             "new one",
     .only_with = option_bit(OptionId::merge_s2p)},
    {.id = OptionId::input_network,
     .name = "--input-network",
     .value_name = "FIX",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "Touchstone two-port between the tuner (port 1) and\nthe device: the measurements are "
             "taken to the\ndevice's input (needs --freq)"},
    {.id = OptionId::receiver,
     .name = "--receiver",
     .value_name = "RX",
     .arity = Arity::single_value,
     .kind = ValueKind::path_or_noise_parameters,
     .help =
         "the receiver's noise: a Touchstone file with a noise\nblock, or NFMIN_DB,RN_OHM,MAG@ANG "
         "(needs --dut)",
     .needs = option_bit(OptionId::dut),
     .needs_why = kDutWhy},
    {.id = OptionId::dut,
     .name = "--dut",
     .value_name = "DUT",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "the device's S-parameters, used with --receiver\nand --output-network",
     .only_with = option_bit(OptionId::receiver) | option_bit(OptionId::output_network)},
    {.id = OptionId::output_network,
     .name = "--output-network",
     .value_name = "FIX2",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "Touchstone two-port between the device and the\nreceiver (needs --dut)",
     .needs = option_bit(OptionId::dut),
     .needs_why = kDutWhy},
    {.id = OptionId::tuner,
     .name = "--tuner",
     .value_name = "FILE",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "the tuner calibration (STATE FREQ S11 S21 S12 S22)\nfor a file of raw bench data (Y "
             "or HOTCOLD)",
     .needs = option_bit(OptionId::enr),
     .needs_why = "the noise source's ENR"},
    {.id = OptionId::enr,
     .name = "--enr",
     .value_name = "FILE",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "the noise source's ENR table (FREQ ENR_DB [U_DB])",
     .needs = option_bit(OptionId::tuner),
     .needs_why = "the tuner calibration"},
    {.id = OptionId::t_ambient,
     .name = "--t-ambient",
     .value_name = "K",
     .arity = Arity::single_value,
     .kind = ValueKind::number,
     .help = "physical temperature of the tuner, the fixtures and\nthe noise source when off (from "
             "1 to 1000 K;\ndefault 290 K)",
     .default_value = "290",
     .only_with = option_bit(OptionId::tuner) | option_bit(OptionId::input_network) |
                  option_bit(OptionId::output_network)},
    {.id = OptionId::source_gamma,
     .name = "--source-gamma",
     .value_name = "MAG@ANG",
     .arity = Arity::single_value,
     .kind = ValueKind::mag_at_ang,
     .help = "the noise source's reflection coefficient (default 0)",
     .default_value = "0",
     .only_with = option_bit(OptionId::tuner)},
    {.id = OptionId::sigma_y,
     .name = "--sigma-y",
     .value_name = "DB",
     .arity = Arity::single_value,
     .kind = ValueKind::number,
     .help = "standard uncertainty of a Y factor, for each raw\nmeasurement's own uncertainty "
             "(0 to 10 dB;\ndefault 0.01)",
     .default_value = "0.01",
     .only_with = option_bit(OptionId::tuner)},
    {.id = OptionId::sigma_enr,
     .name = "--sigma-enr",
     .value_name = "DB",
     .arity = Arity::single_value,
     .kind = ValueKind::number,
     .help = "standard uncertainty of the ENR (0 to 10 dB; default\nthe ENR table's third "
             "column, 0 without one)",
     .only_with = option_bit(OptionId::tuner)},
    {.id = OptionId::sigma_t_ambient,
     .name = "--sigma-t-ambient",
     .value_name = "K",
     .arity = Arity::single_value,
     .kind = ValueKind::number,
     .help = "standard uncertainty of --t-ambient, for the budget\n(0 to 100 K; default 0)",
     .default_value = "0",
     .only_with = option_bit(OptionId::tuner)},
    {.id = OptionId::svg,
     .name = "--svg",
     .value_name = "FILE",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "a Smith chart of the measurements, GAopt and circles\n(a sweep's: Gopt across "
             "frequency)"},
    {.id = OptionId::at,
     .name = "--at",
     .value_name = "FREQ",
     .arity = Arity::single_value,
     .kind = ValueKind::number_with_unit,
     .help = "the frequency of a sweep whose measurements, circles\nand --nf points --svg draws (a "
             "bare "
             "number in the\nfile's unit)",
     .only_with = option_bit(OptionId::svg)},
    {.id = OptionId::plot,
     .name = "--plot",
     .value_name = "FILE.svg",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "a sweep's NFmin, Rn, |Gopt| and angle of Gopt against\nfrequency, four panels"},
    {.id = OptionId::force,
     .name = "--force",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "replace an existing --output, --svg or --plot file"},
    {.id = OptionId::strict,
     .name = "--strict",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help =
         "exit with status 4 when the parameters fail the\nphysical check, the pattern is warned, "
         "the\nresiduals fail the chi-square test (p < 0.001) or\na bench file is interpolated "
         "across a phase step\nabove 30 degrees",
     .modes = kEveryMode},
    {.id = OptionId::sigma_nf,
     .name = "--sigma-nf",
     .value_name = "DB",
     .arity = Arity::single_value,
     .kind = ValueKind::number,
     .help =
         "standard uncertainty of a measured noise figure\n(from 0.0001 to 10 dB; default 0.05 dB)",
     .modes = kEveryMode,
     .default_value = "0.05",
     .declared = &kSigmaNfRange},
    {.id = OptionId::sigma_gamma,
     .name = "--sigma-gamma",
     .value_name = "G",
     .arity = Arity::single_value,
     .kind = ValueKind::number,
     .help =
         "standard uncertainty of each component of Gamma_s\n(0, or from 1e-06 to 0.25; default 0)",
     .modes = kEveryMode,
     .default_value = "0",
     .declared = &kSigmaGammaRange},
    {.id = OptionId::monte_carlo,
     .name = "--monte-carlo",
     .value_name = "N",
     .arity = Arity::single_value,
     .kind = ValueKind::count,
     .help = "refit N simulated measurement sets and show the\nspread of the parameters",
     .modes = kEveryMode,
     .count = {2, 1000000}},
    {.id = OptionId::seed,
     .name = "--seed",
     .value_name = "S",
     .arity = Arity::single_value,
     .kind = ValueKind::count,
     .help = "seed of --monte-carlo's simulated errors (default 1)",
     .modes = kEveryMode,
     .default_value = "1",
     .count = {0, ~0ULL},
     .only_with = option_bit(OptionId::monte_carlo)},
    {.id = OptionId::reject_outliers,
     .name = "--reject-outliers",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "refit without the measurements flagged as outliers\n(never below 5 measurements)"},
    {.id = OptionId::physical,
     .name = "--physical",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "keep the fit inside the physical region"},
    {.id = OptionId::plan,
     .name = "--plan",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help =
         "no measurements: choose tuner points and print a\nmeasurement template; with FILE, judge "
         "FILE's points",
     .modes = kPlanMode | kJudgeMode},
    {.id = OptionId::device,
     .name = "--device",
     .value_name = "NFMIN_DB,RN_OHM,MAG@ANG",
     .arity = Arity::single_value,
     .kind = ValueKind::noise_parameters,
     .help = "the device --plan assumes (default 0.5,10,0.5@60)",
     .modes = kPlanMode | kJudgeMode,
     .default_value = "0.5,10,0.5@60"},
    {.id = OptionId::max_gamma,
     .name = "--max-gamma",
     .value_name = "M",
     .arity = Arity::single_value,
     .kind = ValueKind::number,
     .help = "--plan's candidates: a grid of |Gamma_s| <= M\n(default 0.8)",
     .modes = kPlanMode,
     .default_value = "0.8",
     .excludes = option_bit(OptionId::candidates)},
    {.id = OptionId::candidates,
     .name = "--candidates",
     .value_name = "FILE",
     .arity = Arity::single_value,
     .kind = ValueKind::path,
     .help = "--plan's candidates: the Gamma_s (MAG ANG) of FILE",
     .modes = kPlanMode},
    {.id = OptionId::points,
     .name = "--points",
     .value_name = "K",
     .arity = Arity::single_value,
     .kind = ValueKind::count,
     .help = "how many points --plan chooses (default 7)",
     .modes = kPlanMode,
     .default_value = "7",
     .count = {4, 1000}},
    {.id = OptionId::help,
     .name = "--help",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "show this text",
     .modes = kEveryMode},
    {.id = OptionId::version,
     .name = "--version",
     .value_name = nullptr,
     .arity = Arity::flag,
     .kind = ValueKind::flag,
     .help = "show the version",
     .modes = kEveryMode},
};

// The name of an option as written on the command line.
const char* option_name(OptionId id);

// The table's row of an option.
const OptionRow& option_row(OptionId id);

// A refusal of the command line (status 2): what, then " (see --help)".
InputError usage_error(const std::string& what);

struct Options;

// The values of the uncertainty and planning options (uncertainty_options.cpp).
InputError take_uncertainty_value(Options& options, OptionId id, const std::string& shown,
                                  const std::string& value);

struct Options {
  bool help = false;
  bool version = false;
  std::string file;  // "-": standard input
  bool json = false;
  bool touchstone = false;
  bool strict = false;
  bool force = false;
  GivenFrequency freq;         // --freq as given, settled to Hz by the pipeline
  std::string at;              // --at as given (read against the file's unit)
  std::string plot;            // --plot
  std::string merge_in;        // --merge-s2p
  std::string output;          // --output
  bool replace_noise = false;  // --replace-noise
  std::string svg;             // --svg
  BenchPaths bench;            // --input-network, --receiver, --dut, --output-network
  RawOptions raw;              // --tuner, --enr, --t-ambient, --source-gamma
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
