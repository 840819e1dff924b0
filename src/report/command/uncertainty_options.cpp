// The values and combinations of the uncertainty and planning options.
#include <cerrno>
#include <cstdlib>

#include "report/command/options.h"
#include "report/computing/noise_parameter_text.h"
#include "report/vocabulary/declared_ranges.h"
#include "report/vocabulary/numbers.h"

namespace nf::report {
namespace {

// Gives callers the double alone; parse_decimal also delivers a Real, which is dropped here. The
// max_gamma case calls parse_decimal itself because it needs both.
bool decimal(const std::string& text, double& number) {
  Real ignored;
  return parse_decimal(text, ignored, number);
}

// Digits only, within the range.
bool whole_number(const std::string& text, CountRange range, unsigned long long& value) {
  const unsigned long long low = range.low;
  const unsigned long long high = range.high;
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused
  // before conversion, even when the extra digits are leading zeros.
  if (text.empty() || text.size() > 20) return false;
  for (const char c : text) {
    // strtoull would accept leading spaces and a sign, and would turn "-1" into a huge value. This
    // loop keeps such text from reaching it.
    if (c < '0' || c > '9') return false;
  }
  // strtoull sets errno only on failure, so an older value must be cleared first.
  // 99999999999999999999 passes the length test but overflows, and only errno tells.
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 && value >= low && value <= high;
}

// "from 2 to 1000000".
std::string count_text(CountRange range) {
  return "from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

}  // namespace

// Numbers are parsed straight into options, so after a refusal a field may hold the rejected
// value. The has_ flags are set only once a value is accepted.
InputError take_uncertainty_value(Options& options, OptionId id, const std::string& shown,
                                  const std::string& value) {
  FitSettings& fit = options.requests.fit;
  PlanOptions& plan = options.plan;
  unsigned long long whole = 0;
  switch (id) {
    case OptionId::sigma_nf:
      if (!decimal(value, fit.sigma.sigma_nf_db) || !within(kSigmaNfRange, fit.sigma.sigma_nf_db)) {
        return usage_error(shown + ": " + range_refusal(kSigmaNfRange));
      }
      break;
    case OptionId::sigma_gamma:
      if (!decimal(value, fit.sigma.sigma_gamma) ||
          !within(kSigmaGammaRange, fit.sigma.sigma_gamma)) {
        return usage_error(shown + ": " + range_refusal(kSigmaGammaRange));
      }
      break;
    case OptionId::monte_carlo:
      if (!whole_number(value, option_row(id).count, whole)) {
        return usage_error(shown + ": the number of sets must be a whole number " +
                           count_text(option_row(id).count));
      }
      // The cast relies on the option row's upper limit fitting in an int; raising that limit
      // beyond it would break this line.
      fit.monte_carlo_sets = static_cast<int>(whole);
      break;
    case OptionId::seed:
      if (!whole_number(value, option_row(id).count, whole)) {
        return usage_error(shown + ": the seed must be a whole number " +
                           count_text(option_row(id).count));
      }
      fit.seed = whole;
      fit.has_seed = true;
      break;
    case OptionId::device: {
      // The reader returns the reason for a refusal, and empty text means success.
      const std::string why = read_noise_parameters(value, plan.device);
      if (!why.empty()) return usage_error(shown + ": " + why);
      plan.has_device = true;
      break;
    }
    case OptionId::max_gamma: {
      // Below 1 as the measurement reader judges a magnitude (single
      // precision), so that the template's rim reads back below 1.
      Real single;
      if (!parse_decimal(value, single, plan.max_gamma) || !(plan.max_gamma >= 0.05) ||
          !(single < kOne)) {
        return usage_error(shown + ": the tuner's reach must be at least 0.05 and below 1");
      }
      plan.has_max_gamma = true;
      break;
    }
    case OptionId::candidates:
      if (value.empty()) return usage_error(shown + "needs a file name");
      plan.candidates = value;
      break;
    case OptionId::points:
      if (!whole_number(value, option_row(id).count, whole)) {
        return usage_error(shown + ": the number of points must be a whole number " +
                           count_text(option_row(id).count));
      }
      plan.points = static_cast<int>(whole);
      plan.has_points = true;
      break;
    // An id that is not handled here changes nothing and returns no error.
    default:
      break;
  }
  return InputError{};
}

}  // namespace nf::report
