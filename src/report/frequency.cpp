// Frequencies of noisefit-report.
#include "report/frequency.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "report/text_words.h"

namespace nf::report {
namespace {

struct UnitEntry {
  FrequencyUnit unit;
  const char* name;
  double factor;
};

// The order must follow the values of FrequencyUnit: entry() uses the value as an index,
// format_frequency adds 1 to reach the next larger unit, and touchstone_frequency takes three
// decimal places per step.
constexpr UnitEntry kUnits[] = {
    {FrequencyUnit::hz, "Hz", 1.0},
    {FrequencyUnit::khz, "kHz", 1e3},
    {FrequencyUnit::mhz, "MHz", 1e6},
    {FrequencyUnit::ghz, "GHz", 1e9},
};

const UnitEntry& entry(FrequencyUnit unit) {
  return kUnits[static_cast<int>(unit)];
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the decimal number at the start of text (0 when there is none).
std::size_t number_length(std::string_view text) {
  std::size_t at = 0;
  const std::size_t n = text.size();
  // A minus sign is accepted as part of the number, so that parse_frequency can refuse "-5" as not
  // above zero instead of as no number.
  if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
  int digits = 0;
  while (at < n && is_digit(text[at])) ++at, ++digits;
  if (at < n && text[at] == '.') {
    ++at;
    while (at < n && is_digit(text[at])) ++at, ++digits;
  }
  // ".5" and "5." both count as numbers, while a lone sign or point does not.
  if (digits == 0) return 0;
  // An exponent only when digits follow: in "2eHz" the number is "2".
  if (at < n && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t e = at + 1;
    if (e < n && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < n && is_digit(text[e])) {
      while (e < n && is_digit(text[e])) ++e;
      at = e;
    }
  }
  return at;
}

}  // namespace

double hz_per_unit(FrequencyUnit unit) {
  return entry(unit).factor;
}

const char* unit_name(FrequencyUnit unit) {
  return entry(unit).name;
}

// Leaves unit untouched when the word is unknown.
bool parse_frequency_unit(std::string_view word, FrequencyUnit& unit) {
  for (const UnitEntry& e : kUnits) {
    if (same_ignoring_case(word, e.name)) {
      unit = e.unit;
      return true;
    }
  }
  return false;
}

// Writes hz only on success and error only on failure. "2.4GHz" splits into a number of length 3
// and the suffix "GHz", giving 2.4 * 1e9; without a suffix bare_unit applies.
bool parse_frequency(std::string_view text, FrequencyUnit bare_unit, double& hz,
                     std::string& error) {
  std::string quoted = "\"";
  quoted.append(text).append("\"");
  const std::size_t length = number_length(text);
  if (length == 0) {
    error = quoted + " is not a frequency (a number, optionally followed by Hz, kHz, MHz or GHz)";
    return false;
  }
  FrequencyUnit unit = bare_unit;
  const std::string_view suffix = text.substr(length);
  if (!suffix.empty() && !parse_frequency_unit(suffix, unit)) {
    error = quoted + ": unknown frequency unit \"" + std::string(suffix) +
            "\" (Hz, kHz, MHz or GHz, in any letter case, directly after the number)";
    return false;
  }
  // strtod needs a terminated string, which a string_view does not promise. Cutting at length also
  // keeps it to the decimal form: "0x10" is the number "0" with the unknown unit "x10", not
  // sixteen.
  const std::string number(text.substr(0, length));
  const double value = std::strtod(number.c_str(), nullptr) * hz_per_unit(unit);
  // Catches a number too large for a double, such as "1e999", and one that overflows only when
  // multiplied by its unit.
  if (!std::isfinite(value)) {
    error = quoted + " is not a finite frequency";
    return false;
  }
  if (!(value > 0.0)) {
    error = quoted + ": the frequency is not above zero";
    return false;
  }
  hz = value;
  return true;
}

double hz_to_unit(double hz, FrequencyUnit unit) {
  return hz / hz_per_unit(unit);
}

FrequencyUnit display_unit(double hz) {
  const double size = std::fabs(hz);
  if (size >= 1e9) return FrequencyUnit::ghz;
  if (size >= 1e6) return FrequencyUnit::mhz;
  if (size >= 1e3) return FrequencyUnit::khz;
  return FrequencyUnit::hz;
}

std::string format_frequency(double hz) {
  FrequencyUnit unit = display_unit(hz);
  char text[48];
  std::snprintf(text, sizeof text, "%.6g", hz_to_unit(hz, unit));
  // 999999.7 kHz rounds to "1e+06": shown in the next unit instead.
  if (std::fabs(std::strtod(text, nullptr)) >= 1000.0 && unit != FrequencyUnit::ghz) {
    // 999999.7 Hz is 999.9997 kHz, which six digits round to 1000, so it is printed again as "1
    // MHz". GHz has no larger unit, so 1e12 Hz stays "1000 GHz".
    unit = static_cast<FrequencyUnit>(static_cast<int>(unit) + 1);
    std::snprintf(text, sizeof text, "%.6g", hz_to_unit(hz, unit));
  }
  return std::string(text) + " " + unit_name(unit);
}

// Dividing by the unit's factor could round; here the digits stay as they are and only the
// exponent changes. hz must be finite, because the split below relies on an exponent being
// present.
std::string touchstone_frequency(double hz, FrequencyUnit unit) {
  // The shortest digits of hz, with the point moved by the unit's power of
  // ten: a decimal shift, exact.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, hz, std::chars_format::scientific);
  const std::string scientific(text, result.ptr);
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (std::isdigit(static_cast<unsigned char>(scientific[i]))) digits += scientific[i];
  }
  const bool negative = scientific[0] == '-';
  const int shift = 3 * static_cast<int>(unit);
  // For 2.45e9 Hz in GHz the text "2.45e+09" gives the digits "245" and the exponent 9 - 9 = 0.
  const int exponent = std::atoi(scientific.c_str() + e + 1) - shift;  // of the first digit
  std::string out = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  // Within this range the value is written without an exponent; outside it the scientific form at
  // the end keeps long runs of zeros away.
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      // 5e6 Hz in GHz has exponent -3, so two zeros follow the point: "0.005".
      out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    } else if (exponent + 1 >= count) {
      // No digits are left for a fraction: 2e9 Hz in MHz is "2" with exponent 3, padded to "2000".
      out.append(digits).append(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
      // The point falls inside the digits: "245" with exponent 0 becomes "2.45".
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1))
          .append(".")
          .append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
  }
  // One digit goes before the point, and the point is left out when no more follow: 1 Hz in GHz is
  // "1e-9", 1.5 Hz is "1.5e-9".
  out.append(digits, 0, 1);
  if (count > 1) out.append(".").append(digits, 1);
  return out.append("e").append(std::to_string(exponent));
}

}  // namespace nf::report
