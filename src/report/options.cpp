// The command line of noisefit-report: long options, each value either in
// the next argument or after "=".
#include "report/options.h"

#include <cstring>

#include "report/numbers.h"

namespace nf::report {

// Turns the argument list into an Options value, or into a usage error that stops at the first
// problem. parse_options walks the arguments once and hands each valued option to take_value,
// which converts and stores it. Rules about combinations run only after the walk, so options may
// come in any order. Option names are spelled out separately in the usage text, takes_value,
// take_value and parse_options, so a new option has to be added in each place that concerns it.
const char kUsage[] =
    "usage: noisefit-report [options] FILE\n"
    "\n"
    "Fits the noise parameters (minimum noise figure NFopt, optimum source\n"
    "reflection coefficient GAopt, gradient r) to the measurements of FILE and\n"
    "reports them. FILE holds four or more measurements of three numbers each\n"
    "(magnitude and angle in degrees of the source reflection coefficient, noise\n"
    "figure in dB) in any layout the noisefit dialogue reads; \"-\" reads standard\n"
    "input. Four measurements are fitted exactly as the dialogue fits them; more\n"
    "are fitted by least squares, with residuals and leave-one-out predictions.\n"
    "\n"
    "  --circle NF           constant-noise circle for NF dB (repeatable)\n"
    "  --nf MAG@ANG          noise figure predicted at a source reflection\n"
    "                        coefficient (repeatable)\n"
    "  --json                the whole report as one JSON object\n"
    "  --touchstone          the Touchstone 1.1 noise-parameter line (needs --freq)\n"
    "  --freq F              frequency of the measurements, in the unit of the\n"
    "                        Touchstone file (GHz for --touchstone alone)\n"
    "  --merge-s2p IN        write IN's network data and the noise-parameter line\n"
    "                        to the file named by --output (needs --freq)\n"
    "  --output OUT          the file --merge-s2p writes\n"
    "  --svg FILE            a Smith chart of the measurements, GAopt and circles\n"
    "  --force               replace an existing --output or --svg file\n"
    "  --strict              exit with status 4 when the parameters fail the\n"
    "                        physical check\n"
    "  --help                show this text\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 done, 2 bad input or usage, 3 the fit failed, 4 --strict and\n"
    "the physical check failed.\n";

namespace {

InputError usage_error(const std::string& what) {
  InputError error;
  error.status = 2;
  error.message = what + " (see --help)";
  return error;
}

// Decides whether parse_options consumes a value, possibly the next argument. A name listed here
// also needs a branch in take_value, which otherwise accepts the value and drops it.
bool takes_value(const std::string& name) {
  return name == "--circle" || name == "--nf" || name == "--freq" || name == "--merge-s2p" ||
         name == "--output" || name == "--svg";
}

InputError take_value(Options& options, const std::string& name, const std::string& value) {
  if (name == "--circle") {
    // Checked before the slot is taken, because the count is also the index of the next free slot.
    if (options.requests.circle_count == kMaxRequests) {
      return usage_error("more than " + std::to_string(kMaxRequests) + " --circle requests");
    }
    CircleRequest& c = options.requests.circles[options.requests.circle_count];
    double number = 0.0;
    if (!parse_decimal(value, c.NFcir, number)) {
      return usage_error("--circle " + value + ": the noise figure is not a number");
    }
    c.text = value;
    // Counted only once the value has parsed, so a refused request never becomes part of the list.
    ++options.requests.circle_count;
  } else if (name == "--nf") {
    if (options.requests.gamma_count == kMaxRequests) {
      return usage_error("more than " + std::to_string(kMaxRequests) + " --nf requests");
    }
    GammaRequest& g = options.requests.gammas[options.requests.gamma_count];
    const std::size_t at = value.find('@');
    double mag = 0.0;
    double ang = 0.0;
    // The npos test has to come first: npos + 1 wraps to 0, and the whole text would be read as
    // the angle. For "0.3@45" at is 3, giving "0.3" and "45".
    if (at == std::string::npos || !parse_decimal(value.substr(0, at), g.mag, mag) ||
        !parse_decimal(value.substr(at + 1), g.ang, ang)) {
      return usage_error("--nf " + value +
                         ": expected MAG@ANG, magnitude and angle in degrees, e.g. 0.3@45");
    }
    if (!(mag >= 0.0 && mag < 1.0)) {
      return usage_error("--nf " + value +
                         ": the magnitude must be at least 0 and below 1 (a passive source)");
    }
    g.text = value;
    ++options.requests.gamma_count;
  } else if (name == "--freq") {
    Real ignored;
    // The single-precision result is not needed, but parse_decimal still limits the frequency to
    // that range. A repeated --freq overwrites the earlier one.
    if (!parse_decimal(value, ignored, options.freq) || !(options.freq > 0.0)) {
      return usage_error("--freq " + value + ": the frequency must be a positive number");
    }
    options.has_freq = true;
  } else if (name == "--merge-s2p") {
    options.merge_in = value;
  } else if (name == "--output") {
    options.output = value;
  } else if (name == "--svg") {
    options.svg = value;
  }
  // An empty name later means that the option was not given, so "--svg=" would be silently ignored
  // without this refusal.
  if ((name == "--merge-s2p" || name == "--output" || name == "--svg") && value.empty()) {
    return usage_error(name + " needs a file name");
  }
  return InputError{};
}

}  // namespace

InputError parse_options(int argc, const char* const* argv, Options& options) {
  bool have_file = false;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The first "--" ends the options; after it even "-x" or another "--" is taken as the
    // measurement file.
    if (!only_files && arg == "--") {
      only_files = true;
      continue;
    }
    if (!only_files && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      // Splits at the first "=", so "--output=a=b" yields the value "a=b". Without "=", eq is npos
      // and substr returns the whole argument.
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      if (takes_value(name)) {
        std::string value;
        if (eq != std::string::npos) {
          value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
          // The next argument is taken whatever it looks like, which lets "--circle -1" pass a
          // negative number. Advancing i keeps the loop from reading it again.
          value = argv[++i];
        } else {
          return usage_error(name + " needs a value");
        }
        const InputError error = take_value(options, name, value);
        if (error.status != 0) return error;
        continue;
      }
      // Tested before the name is looked up, so an unknown option written with "=" gets this
      // message as well.
      if (eq != std::string::npos) return usage_error(name + " takes no value");
      if (name == "--help") {
        options.help = true;
      } else if (name == "--version") {
        options.version = true;
      } else if (name == "--json") {
        options.json = true;
      } else if (name == "--touchstone") {
        options.touchstone = true;
      } else if (name == "--strict") {
        options.strict = true;
      } else if (name == "--force") {
        options.force = true;
      } else {
        return usage_error("unknown option " + arg);
      }
      continue;
    }
    // A lone "-" is let through and stored as the file name.
    if (!only_files && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    }
    // A separate flag, not options.file.empty(), so that an empty argument also counts as the one
    // file.
    if (have_file) return usage_error("more than one measurement file (" + arg + ")");
    options.file = arg;
    have_file = true;
  }
  // Help and version need neither a file nor a valid combination, but an error met during the walk
  // has already been returned.
  if (options.help || options.version) return InputError{};
  if (!have_file) return usage_error("no measurement file given");
  if (options.json && options.touchstone) {
    return usage_error("--json and --touchstone cannot be combined");
  }
  if (options.touchstone && !options.has_freq) return usage_error("--touchstone needs --freq");
  if (!options.merge_in.empty()) {
    if (!options.has_freq) return usage_error("--merge-s2p needs --freq");
    if (options.output.empty()) return usage_error("--merge-s2p needs --output");
  } else if (!options.output.empty()) {
    return usage_error("--output is used only with --merge-s2p");
  }
  // Reached with --freq but neither of its two users, where the value would have no effect.
  if (options.has_freq && !options.touchstone && options.merge_in.empty()) {
    return usage_error("--freq is used only with --touchstone or --merge-s2p");
  }
  // The names are compared as written. Both are empty when neither option is given, which must not
  // count as a match.
  if (!options.svg.empty() && !options.output.empty() && options.svg == options.output) {
    return usage_error("--svg and --output name the same file");
  }
  return InputError{};
}

}  // namespace nf::report
