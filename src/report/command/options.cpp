// The command line of noisefit-report: long options, each value either in
// the next argument or after "=".
#include "report/command/options.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "report/vocabulary/numbers.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"
#include "services/real_double.h"

namespace nf::report {
namespace {

constexpr int kHelpColumn = 26;  // where an option's description starts

// The count of table rows sizes the given array of parse_options, which is indexed by a row's
// position in the table and not by its OptionId.
constexpr std::size_t kOptionCount = std::size(kOptionTable);

// The name must match a row in full: no abbreviation is accepted, and an unknown name gives
// nullptr. The caller has already cut off any "=value".
const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : kOptionTable) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Shorthand for the messages built below, so that the spelling of an option comes from its row.
std::string name(OptionId id) {
  return option_row(id).name;
}

// Where an option of these modes is used: "with --plan", "in a fit (FILE
// without --plan)" ...
std::string modes_text(unsigned modes) {
  std::string text;
  const auto add = [&text](const char* where) {
    if (!text.empty()) text += " or ";
    text += where;
  };
  if ((modes & kFitMode) != 0) add("in a fit (FILE without --plan)");
  // The pair is tested before its single bits, so that an option used with and without FILE reads
  // "with --plan" and not as two alternatives. A row with kPlanMode alone, such as --points, reads
  // "with --plan without FILE".
  if ((modes & (kPlanMode | kJudgeMode)) == (kPlanMode | kJudgeMode)) {
    add("with --plan");
  } else if ((modes & kPlanMode) != 0) {
    add("with --plan without FILE");
  } else if ((modes & kJudgeMode) != 0) {
    add("with --plan FILE");
  }
  return text;
}

// The options of --plan, from the table: the text's words wrapped at 79
// columns.
std::string plan_options_text() {
  // The lists overlap: both and choosing split the options of --plan by whether FILE's points can
  // be judged with them, while planning_only repeats those that a fit refuses. So --device lands
  // in both and planning_only, --points in choosing and planning_only, and --strict in both alone.
  std::string both;
  std::string choosing;
  std::string planning_only;
  const auto add = [](std::string& list, const char* name) {
    if (!list.empty()) list += ", ";
    list += name;
  };
  for (const OptionRow& row : kOptionTable) {
    // --plan is the condition the sentence starts from, and --help and --version end the run
    // before any mode matters, so none of them is listed.
    if (row.id == OptionId::plan || row.id == OptionId::help || row.id == OptionId::version) {
      continue;
    }
    if ((row.modes & kPlanMode) == 0) continue;
    add((row.modes & kJudgeMode) != 0 ? both : choosing, row.name);
    if ((row.modes & kFitMode) == 0) add(planning_only, row.name);
  }
  const std::string words = "With --plan these options are used: " + both + "; without FILE also " +
                            choosing + ". Every other option is refused with --plan, and " +
                            planning_only + " without it.";
  std::string text;
  std::size_t line_start = 0;
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    // text and words stay the same length at this point, because a space is replaced by one
    // newline and nothing is inserted; that is why line_start, taken from text, can be compared
    // with positions in words. The test at > line_start keeps a word longer than the line from
    // breaking before itself: it stands alone on its line. text.back() is the space written after
    // the previous word.
    if (end - line_start > 79 && at > line_start) {
      text.back() = '\n';
      line_start = text.size();
    }
    text += words.substr(at, end - at) + (end < words.size() ? " " : "\n");
    at = end + 1;
  }
  return text;
}

}  // namespace

const OptionRow& option_row(OptionId id) {
  // The row is searched by id, not indexed by it, so the table can be reordered for the usage text
  // without breaking the lookups.
  for (const OptionRow& row : kOptionTable) {
    if (row.id == id) return row;
  }
  return kOptionTable[0];  // not reached: every id has its row
}

const char* option_name(OptionId id) {
  return option_row(id).name;
}

InputError usage_error(const std::string& what) {
  return refused(what + " (see --help)");
}

namespace {

// --circle NF.
InputError take_circle(Options& options, const std::string& shown, const std::string& value) {
  CircleRequest c;
  double number = 0.0;
  // The request keeps the Real in c.NFcir and the text as typed; the double is an output
  // parse_decimal asks for and is dropped here. The request is appended after the parse succeeds,
  // so circles keep the order of the command line.
  if (!parse_decimal(value, c.NFcir, number)) {
    return usage_error(shown + ": the noise figure is not a number");
  }
  c.text = value;
  options.requests.circles.push_back(c);
  return InputError{};
}

// --nf MAG@ANG.
InputError take_gamma_request(Options& options, const std::string& shown,
                              const std::string& value) {
  GammaRequest g;
  // The first "@" splits the value: "0.3@45" gives at = 3, hence "0.3" and "45". The npos test
  // must come first below, since npos + 1 wraps to 0 and the whole value would then be read as the
  // angle.
  const std::size_t at = value.find('@');
  double mag = 0.0;
  double ang = 0.0;
  if (at == std::string::npos || !parse_decimal(value.substr(0, at), g.mag, mag) ||
      !parse_decimal(value.substr(at + 1), g.ang, ang)) {
    return usage_error(shown + ": expected MAG@ANG, magnitude and angle in degrees, e.g. 0.3@45");
  }
  // Judged as the program's single-precision value, as the measurement
  // reader judges a magnitude: 0.9999999999 is 1.
  if (g.mag < kZero || g.mag >= kOne) {
    return usage_error(shown + ": the magnitude must be at least 0 and below 1 (a passive source)");
  }
  g.text = value;
  options.requests.gammas.push_back(g);
  return InputError{};
}

// --freq F: a number with an optional unit, kept as given (the pipeline
// settles it to Hz).
InputError take_frequency(Options& options, const std::string& shown, const std::string& value) {
  // The unit of a bare number is not settled yet, so GHz serves just for the range check and the
  // text itself is what gets stored. For example, 1e300 would be 1e309 Hz, which no double holds,
  // and is refused.
  if (decimal_syntax(value)) {
    // A bare number: in GHz, or in IN's unit. Held exactly in Hz, so
    // any finite frequency above zero, not only a single's range.
    double hz = 0.0;
    decimal_hz(value, FrequencyUnit::ghz, hz);
    // Infinity has to be caught before the sign test, because it would pass as greater than zero.
    if (!std::isfinite(hz)) {
      return usage_error(shown + ": the frequency is beyond the range of a double");
    }
    if (!(hz > 0.0)) {
      // Tells a value that rounded to zero from one written as zero: a nonzero digit must stand
      // before the exponent letter. "1e-400" has one at position 0, before the "e" at 1, and is
      // called too small; in "0e5" the first nonzero digit belongs to the exponent, so the message
      // asks for a positive number. With neither found, both searches give npos and the comparison
      // is false.
      const bool underflows =
          value.find_first_of("123456789") < value.find_first_of("eE") && value[0] != '-';
      return usage_error(shown + (underflows ? ": the frequency is too small to be held "
                                               "(below the smallest double, it reads as 0)"
                                             : ": the frequency must be a positive number"));
    }
    options.freq.decimal = value;
    return InputError{};
  }
  std::string error;
  // Text made of number characters alone that is still no decimal, such as "1.2.3", is refused
  // without calling parse_frequency. error then stays empty, which selects the general message
  // below; a failed unit parse can supply its own text.
  if (value.empty() || value.find_first_not_of("0123456789.+-eE") == std::string::npos ||
      !parse_frequency(value, FrequencyUnit::ghz, options.freq, error)) {
    return usage_error(shown + ": " +
                       (error.empty() ? "the frequency must be a positive number" : error));
  }
  return InputError{};
}

// The raw bench's values: --t-ambient, --sigma-y, --sigma-enr,
// --source-gamma.
InputError take_raw_value(Options& options, OptionId id, const std::string& shown,
                          const std::string& value) {
  // In these cases single is a required output of parse_decimal and is dropped; the double is what
  // is checked and kept. The range tests are written as !(low && high) so that a NaN would be
  // refused too.
  switch (id) {
    case OptionId::t_ambient: {
      Real single;
      double kelvin = 0.0;
      if (!parse_decimal(value, single, kelvin) || !(kelvin >= 1.0 && kelvin <= 1000.0)) {
        return usage_error(shown + ": the ambient temperature must be a number from 1 to 1000 K");
      }
      // The temperature is held twice, for the raw stage and for the bench corrections. Both must
      // be set together, or the two would work with different ambient temperatures in one run.
      options.raw.t_ambient = kelvin;
      options.bench.t_ambient = kelvin;
      return InputError{};
    }
    case OptionId::sigma_y:
    case OptionId::sigma_enr: {
      Real single;
      double db = 0.0;
      // Both ends are accepted, so 0 dB can be given to state no uncertainty. The two options
      // share the parse and the limits, and id picks the field.
      if (!parse_decimal(value, single, db) || !(db >= 0.0 && db <= 10.0)) {
        return usage_error(shown + ": the uncertainty must be a number from 0 to 10 dB");
      }
      (id == OptionId::sigma_y ? options.raw.sigma_y_db : options.raw.sigma_enr_db) = db;
      return InputError{};
    }
    case OptionId::sigma_t_ambient: {
      Real single;
      double kelvin = 0.0;
      if (!parse_decimal(value, single, kelvin) || !(kelvin >= 0.0 && kelvin <= 100.0)) {
        return usage_error(shown + ": the uncertainty must be a number from 0 to 100 K");
      }
      options.raw.sigma_t_ambient_k = kelvin;
      return InputError{};
    }
    // This branch relies on take_value sending just the ids it lists. An id added there without a
    // case of its own here would be read as MAG@ANG.
    default: {  // source_gamma
      const std::size_t at = value.find('@');
      Real single;
      double mag = 0.0;
      double ang = 0.0;
      if (at == std::string::npos || !parse_decimal(value.substr(0, at), single, mag) ||
          !parse_decimal(value.substr(at + 1), single, ang)) {
        return usage_error(shown +
                           ": expected MAG@ANG, magnitude and angle in degrees, e.g. 0.05@30");
      }
      // The double is compared here, whereas take_gamma_request judges the Real. A magnitude of 1
      // is refused, 0 is accepted.
      if (!(mag >= 0.0 && mag < 1.0)) {
        return usage_error(shown + ": the magnitude must be at least 0 and below 1");
      }
      // The text as typed is kept beside the complex value computed from it.
      options.raw.source_gamma = value;
      options.raw.gamma_ns = polar_degrees(mag, ang);
      return InputError{};
    }
  }
}

// Where an option that names a file keeps it; nullptr for any other.
std::string* path_field(Options& options, OptionId id) {
  // The pointer refers into options, so it is valid as long as that object. nullptr tells
  // take_value to try elsewhere: --candidates also names a file but has no case here and goes to
  // take_uncertainty_value. The value of --receiver is stored as typed even when it is a parameter
  // list and not a file name.
  switch (id) {
    case OptionId::plot:
      return &options.plot;
    case OptionId::merge_s2p:
      return &options.merge_in;
    case OptionId::output:
      return &options.output;
    case OptionId::svg:
      return &options.svg;
    case OptionId::input_network:
      return &options.bench.input_network;
    case OptionId::receiver:
      return &options.bench.receiver;
    case OptionId::dut:
      return &options.bench.dut;
    case OptionId::output_network:
      return &options.bench.output_network;
    case OptionId::tuner:
      return &options.raw.tuner;
    case OptionId::enr:
      return &options.raw.enr;
    default:
      return nullptr;
  }
}

InputError take_value(Options& options, const OptionRow& row, const std::string& value) {
  // Option and value together, such as "--circle abc", open the refusals of a bad value, so the
  // user sees which of several repeated options is meant.
  const std::string shown = std::string(row.name) + " " + value;
  switch (row.id) {
    case OptionId::circle:
      return take_circle(options, shown, value);
    case OptionId::nf:
      return take_gamma_request(options, shown, value);
    case OptionId::freq:
      return take_frequency(options, shown, value);
    case OptionId::at:
      options.at = value;
      return InputError{};
    case OptionId::t_ambient:
    case OptionId::sigma_y:
    case OptionId::sigma_enr:
    case OptionId::sigma_t_ambient:
    case OptionId::source_gamma:
      return take_raw_value(options, row.id, shown, value);
    default:
      break;
  }
  // What the switch did not take is tried as a file name first, and the rest falls to
  // take_uncertainty_value. A new option therefore needs a place in one of the three.
  if (std::string* path = path_field(options, row.id)) {
    *path = value;
    // An empty path stands for "not given" in check_combination and frequency_needed, so
    // "--merge-s2p=" must be refused here or it would pass as if it had been left out.
    if (value.empty()) return usage_error(std::string(row.name) + " needs a file name");
    return InputError{};
  }
  return take_uncertainty_value(options, row.id, shown, value);
}

// Setting a flag twice changes nothing, which is why parse_options lets flags repeat. A flag's row
// needs a case here as well: an id without one is accepted and has no effect.
void set_flag(Options& options, OptionId id) {
  switch (id) {
    case OptionId::help:
      options.help = true;
      break;
    case OptionId::version:
      options.version = true;
      break;
    case OptionId::json:
      options.json = true;
      break;
    case OptionId::touchstone:
      options.touchstone = true;
      break;
    case OptionId::strict:
      options.strict = true;
      break;
    case OptionId::force:
      options.force = true;
      break;
    case OptionId::replace_noise:
      options.replace_noise = true;
      break;
    case OptionId::reject_outliers:
      options.requests.fit.reject_outliers = true;
      break;
    case OptionId::physical:
      options.requests.fit.physical = true;
      break;
    case OptionId::plan:
      options.plan.asked = true;
      break;
    default:
      break;
  }
}

// The table's pairs (needs, only_with, excludes) over the options given, in
// the table's order.
InputError check_pairs(OptionSet given) {
  // The first failing rule ends the check. Walking the table and not the arguments makes the
  // message independent of the order in which the options were typed.
  for (const OptionRow& row : kOptionTable) {
    if ((given & option_bit(row.id)) == 0) continue;
    // only_with is met by any one of its options, whereas needs, below, requires all of its own.
    if (row.only_with != 0 && (given & row.only_with) == 0) {
      // "--dut is used only with --receiver or --output-network"
      std::string names;
      // left loses a bit for each name written, so it is zero exactly at the last one, which gets
      // " or " in place of a comma. For --t-ambient this gives "--input-network, --output-network
      // or --tuner", in table order.
      OptionSet left = row.only_with;
      for (const OptionRow& other : kOptionTable) {
        if ((left & option_bit(other.id)) == 0) continue;
        left &= ~option_bit(other.id);
        if (!names.empty()) names += left == 0 ? " or " : ", ";
        names += other.name;
      }
      return usage_error(std::string(row.name) + " is used only with " + names);
    }
    for (const OptionRow& other : kOptionTable) {
      const OptionSet other_bit = option_bit(other.id);
      if ((row.needs & other_bit) != 0 && (given & other_bit) == 0) {
        return usage_error(
            std::string(row.name) + " needs " + other.name +
            (row.needs_why != nullptr ? std::string(" (") + row.needs_why + ")" : std::string()));
      }
      // An exclusion needs to stand in one of the two rows only: --json names --touchstone, and
      // the pair is refused whichever was typed first, because given holds both by now.
      if ((row.excludes & other_bit) != 0 && (given & other_bit) != 0) {
        return usage_error(std::string(row.name) + " and " + other.name + " cannot be combined");
      }
    }
  }
  return InputError{};
}

// The combinations that are no plain pair of the table.
InputError check_combination(const Options& options, OptionSet given) {
  using enum OptionId;
  // The pairs go first because later tests build on them; for instance, --json and --touchstone
  // can no longer both be set.
  if (const InputError e = check_pairs(given); e) return e;
  // --touchstone, --merge-s2p and the bench options need --freq for a file
  // without an option line, known only once the file is read
  // (frequency_needed).
  if (options.freq.given() && !options.touchstone && options.merge_in.empty() &&
      !options.bench.any()) {
    return usage_error(name(freq) + " is used only with " + name(touchstone) + ", " +
                       name(merge_s2p) + " or the bench options");
  }
  // "-" as an output is standard output, in place of the report's text: one
  // output at most, and not with a report that is itself to be read there.
  std::string to_standard_output;
  for (const auto& [id, path] : {std::pair{svg, &options.svg}, std::pair{plot, &options.plot},
                                 std::pair{output, &options.output}}) {
    // to_standard_output remembers the first output given as "-", so a second one can be refused
    // with both names in the message.
    if (*path != "-") continue;
    if (!to_standard_output.empty()) {
      return usage_error(to_standard_output + " - and " + name(id) +
                         " -: only one output may be standard output");
    }
    to_standard_output = name(id);
  }
  // At most one of the two flags is set here, check_pairs having refused them together, so the
  // choice below names the one that was given.
  if (!to_standard_output.empty() && (options.json || options.touchstone)) {
    return usage_error(to_standard_output + " - writes standard output, where " +
                       name(options.json ? json : touchstone) +
                       " writes its report; give the output a file name (./- for a file "
                       "named \"-\")");
  }
  // Both must be non-empty, since two options that were not given hold equal empty strings. Two
  // "-" were already refused above, so this concerns named files. The names are compared as typed.
  if (!options.svg.empty() && !options.output.empty() && options.svg == options.output) {
    return usage_error(name(svg) + " and " + name(output) + " name the same file");
  }
  // Testing plot alone is enough: a path equal to a non-empty one is itself non-empty.
  if (!options.plot.empty() && (options.plot == options.svg || options.plot == options.output)) {
    return usage_error(name(plot) + " and " +
                       (options.plot == options.svg ? name(svg) : name(output)) +
                       " name the same file");
  }
  return InputError{};
}

}  // namespace

// Kept apart from parse_options because the answer depends on FILE: an option line there supplies
// the frequency. It is meant to be called once the file is known to have none, and --freq given
// satisfies all three cases.
InputError frequency_needed(const Options& options) {
  using enum OptionId;
  if (options.freq.given()) return InputError{};
  if (options.touchstone) return usage_error(name(touchstone) + " needs " + name(freq));
  if (!options.merge_in.empty()) return usage_error(name(merge_s2p) + " needs " + name(freq));
  if (options.bench.any()) {
    return usage_error("the bench corrections need " + name(freq) +
                       ", the frequency of the measurements");
  }
  return InputError{};
}

std::string usage_text() {
  std::string text =
      "usage: noisefit-report [options] FILE\n"
      "       noisefit-report --plan [options] [FILE]\n"
      "\n"
      "Fits the noise parameters (minimum noise figure NFopt, optimum source\n"
      "reflection coefficient GAopt, gradient r) to the measurements of FILE and\n"
      "reports them. FILE holds four or more measurements of three numbers each\n"
      "(magnitude and angle in degrees of the source reflection coefficient, noise\n"
      "figure in dB) in any layout the noisefit dialogue reads; \"-\" reads standard\n"
      "input. Four measurements are fitted exactly as the dialogue fits them; more\n"
      "are fitted by least squares, with residuals and leave-one-out predictions.\n"
      "\"!\" starts a comment. A frequency sweep names its layout on an option line\n"
      "before its first measurement, \"# <Hz|kHz|MHz|GHz> [MA|RI]\", and gives four\n"
      "numbers per measurement (frequency, Gamma_s as magnitude and angle or real and\n"
      "imaginary part, noise figure in dB); every frequency is fitted on its own and\n"
      "checked against the trend of its neighbours.\n"
      "Every fit shows the uncertainties of its parameters and the diagnosis of its\n"
      "pattern of source points. \"noisefit-report --plan\" needs no FILE.\n"
      "\n";
  // The options appear in table order, so moving a row moves it in the text of --help.
  for (const OptionRow& row : kOptionTable) {
    std::string head = std::string("  ") + row.name;
    if (row.value_name != nullptr) head += std::string(" ") + row.value_name;
    // A long option and value: the description starts on the next line.
    const std::size_t column = static_cast<std::size_t>(kHelpColumn);
    // At least two spaces must separate the option from its description. "  --source-gamma
    // MAG@ANG" is 24 characters, and 24 + 2 just fits the column 26; "  --device
    // NFMIN_DB,RN_OHM,MAG@ANG" is 34 and sends its description to the next line. The test also
    // keeps the unsigned subtraction in the other branch from wrapping.
    if (head.size() + 2 > column) {
      head += "\n" + std::string(column, ' ');
    } else {
      head.append(column - head.size(), ' ');
    }
    text += head;
    // A newline inside help starts a further line indented to the same column. The last line has
    // none of its own in the table and gets one here, so help should not end in a newline.
    for (const char* line = row.help;;) {
      const char* end = std::strchr(line, '\n');
      if (end == nullptr) {
        text += std::string(line) + "\n";
        break;
      }
      text += std::string(line, end) + "\n" + std::string(kHelpColumn, ' ');
      line = end + 1;
    }
  }
  text += "\n";
  text += plan_options_text();
  text +=
      "\n"
      "Exit status: 0 done, 2 bad input or usage, 3 the fit failed, 4 --strict and\n"
      "the physical check failed, the pattern was warned or the residuals failed the\n"
      "chi-square test.\n";
  return text;
}

// The arguments are read from left to right, each value being checked and stored at once; rules
// that span several options wait until the loop has ended. After an error, options may be partly
// filled and should not be used.
InputError parse_options(int argc, const char* const* argv, Options& options) {
  // Indexed by row position. It serves to catch repeated options during the loop and is turned
  // into an OptionSet afterwards.
  bool given[kOptionCount] = {};
  bool have_file = false;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The first "--" ends the options, so a file whose name starts with a dash can follow it. A
    // second "--" is itself taken as a file name.
    if (!only_files && arg == "--") {
      only_files = true;
      continue;
    }
    if (!only_files && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      // The first "=" splits the argument, so a value may contain further ones. Without any, eq is
      // npos and substr returns the whole argument as the name.
      const std::size_t eq = arg.find('=');
      const std::string option = arg.substr(0, eq);
      const OptionRow* row = find_option(option);
      // row can still be nullptr here, so it is tested before arity is read.
      const bool takes_value = row != nullptr && row->arity != Arity::flag;
      if (!takes_value && eq != std::string::npos) return usage_error(option + " takes no value");
      if (row == nullptr) return usage_error("unknown option " + arg);
      bool& seen = given[static_cast<std::size_t>(row - kOptionTable)];
      if (row->arity == Arity::flag) {
        set_flag(options, row->id);
        seen = true;
        continue;
      }
      std::string value;
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like: "--svg -" gives "-", and "--output
        // --force" gives a file named "--force". Advancing i keeps the loop from reading it again
        // as an option.
        value = argv[++i];
      } else {
        return usage_error(option + " needs a value");
      }
      // Repeated values, those of --circle and --nf, pass this test and are appended to their
      // lists; any other value option is refused the second time, even with the same value.
      if (row->arity == Arity::single_value && seen) {
        return usage_error(option + " is given more than once");
      }
      seen = true;
      if (InputError error = take_value(options, *row, value)) return error;
      continue;
    }
    // A lone "-" has size 1 and goes on to be the file name that means standard input.
    if (!only_files && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    }
    if (have_file) return usage_error("more than one measurement file (" + arg + ")");
    options.file = arg;
    have_file = true;
  }
  // This comes after the loop, so a bad argument beside --help is still refused, but a missing
  // file or a conflict between options is not held against it.
  if (options.help || options.version) return InputError{};
  if (!have_file && !options.plan.asked) return usage_error("no measurement file given");
  // The mode is known only now, since --plan and FILE may come in either order.
  const unsigned mode = !options.plan.asked ? kFitMode : have_file ? kJudgeMode : kPlanMode;
  OptionSet given_set = 0;
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (!given[i]) continue;
    // Modes are checked before combinations, so "--points 5 FILE" is answered with "--points is
    // used only with --plan without FILE" and not with a rule about pairs.
    if ((kOptionTable[i].modes & mode) == 0) {
      return usage_error(std::string(kOptionTable[i].name) + " is used only " +
                         modes_text(kOptionTable[i].modes));
    }
    // From row positions to bits by id, the form in which the table states its pairs.
    given_set |= option_bit(kOptionTable[i].id);
  }
  return check_combination(options, given_set);
}

}  // namespace nf::report
