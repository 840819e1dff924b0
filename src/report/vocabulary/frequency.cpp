// Frequencies of noisefit-report.
#include "report/vocabulary/frequency.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "report/vocabulary/text_words.h"

namespace nf::report {
namespace {

// Reads frequency arguments into doubles in Hz and writes such doubles back as text. Parsing
// measures the number at the front of the text, takes the rest as a unit, and lets decimal_hz join
// digits and unit into one decimal string that is rounded to binary once. Display goes the other
// way: the shortest digits of the double get their point moved, with no division. Both directions
// use the position of a unit in FrequencyUnit as its power of a thousand, so that order carries
// meaning.
struct UnitEntry {
  FrequencyUnit unit;
  const char* name;
  double factor;
};

// Rows stand in the order of the enumerators, because entry() indexes by the enumerator's value; a
// row out of place would give a unit another one's name and factor.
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
  if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
  int digits = 0;
  while (at < n && is_digit(text[at])) ++at, ++digits;
  if (at < n && text[at] == '.') {
    ++at;
    while (at < n && is_digit(text[at])) ++at, ++digits;
  }
  // Digits on one side of the point are enough (".5" and "5." pass), but a lone sign or point is
  // no number.
  if (digits == 0) return 0;
  // An exponent only when digits follow: in "2eHz" the number is "2".
  if (at < n && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t e = at + 1;
    if (e < n && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < n && is_digit(text[e])) {
      while (e < n && is_digit(text[e])) ++e;
      // The end moves past the e only here, so the "e+" of "2e+" is left over and parse_frequency
      // meets it as an unknown unit.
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

bool parse_frequency_unit(std::string_view word, FrequencyUnit& unit) {
  for (const UnitEntry& e : kUnits) {
    if (same_ignoring_case(word, e.name)) {
      unit = e.unit;
      return true;
    }
  }
  return false;
}

bool parse_frequency(std::string_view text, FrequencyUnit bare_unit, GivenFrequency& given,
                     std::string& error) {
  std::string quoted = "\"";
  quoted.append(text).append("\"");
  const std::size_t length = number_length(text);
  if (length == 0) {
    error = quoted + " is not a frequency (a number, optionally followed by Hz, kHz, MHz or GHz)";
    return false;
  }
  // Stays the bare unit when there is no suffix, since parse_frequency_unit is then not called.
  FrequencyUnit unit = bare_unit;
  const std::string_view suffix = text.substr(length);
  if (!suffix.empty() && !parse_frequency_unit(suffix, unit)) {
    error = quoted + ": unknown frequency unit \"" + std::string(suffix) +
            "\" (Hz, kHz, MHz or GHz, in any letter case, directly after the number)";
    return false;
  }
  double value = 0.0;
  // The result can be ignored: this prefix was measured by number_length, the same test decimal_hz
  // makes.
  decimal_hz(text.substr(0, length), unit, value);
  if (!std::isfinite(value)) {
    error = quoted + " is not a finite frequency";
    return false;
  }
  // Also catches a number too small for a double: "1e-400" in Hz has come back as zero.
  if (!(value > 0.0)) {
    error = quoted + ": the frequency is not above zero";
    return false;
  }
  // Written only after every check has passed, so a refused text leaves given as it was.
  given.decimal = std::string(text.substr(0, length));
  given.has_unit = !suffix.empty();
  given.unit = unit;
  return true;
}

bool parse_frequency(std::string_view text, FrequencyUnit bare_unit, double& hz,
                     std::string& error) {
  GivenFrequency given;
  if (!parse_frequency(text, bare_unit, given, error)) return false;
  hz = given.hz(bare_unit);
  return true;
}

double GivenFrequency::hz(FrequencyUnit bare_unit) const {
  double value = 0.0;
  // A unit written with the number wins over bare_unit, which may differ from the one used when
  // the text was parsed.
  decimal_hz(decimal, has_unit ? unit : bare_unit, value);
  return value;
}

bool decimal_hz(std::string_view text, FrequencyUnit unit, double& hz) {
  // An empty text has length 0 and number_length 0, so the comparison alone would let it through
  // and text[0] would be read.
  if (number_length(text) != text.size() || text.empty()) return false;
  // The digits without the point, and the power of ten of the last one.
  std::size_t at = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') ++at;
  std::string digits;
  // The unit enters as a power of ten, 0 for Hz up to 9 for GHz. "0.534" in GHz starts at 9,
  // collects "534" and drops to 6, giving "534e6"; "534" in MHz gives the same string.
  long power = 3L * static_cast<int>(unit);
  bool point = false;
  for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
    if (text[at] == '.') {
      point = true;
      continue;
    }
    // Leading zeros are left out so that the count of digits tells the size of the value; a text
    // of zeros only leaves digits empty and the value 0.
    if (digits.empty() && text[at] == '0') {
      if (point) --power;  // a leading zero after the point
      continue;
    }
    digits += text[at];
    if (point) --power;
  }
  if (at < text.size()) {
    // The exponent, capped far beyond the range of a double: with at most as
    // many digits as the text has, the value is then infinite or zero alike.
    ++at;
    const bool exponent_negative = text[at] == '-';
    if (text[at] == '+' || text[at] == '-') ++at;
    long exponent = 0;
    for (; at < text.size(); ++at) {
      // Stops growing once it has nine digits, so it stays below 1e9 and fits a 32-bit long;
      // further digits are read and dropped.
      if (exponent < 100000000L) exponent = exponent * 10 + (text[at] - '0');
    }
    power += exponent_negative ? -exponent : exponent;
  }
  double value = 0.0;
  if (!digits.empty()) {
    // For "534e6" this is 6 + 3 = 9, and 10^8 <= 534000000 < 10^9.
    const long magnitude = power + static_cast<long>(digits.size());  // 10^(magnitude-1) <= value
    if (magnitude > 400) {
      value = INFINITY;
    } else if (magnitude < -400) {
      value = 0.0;
    } else {
      const std::string scaled = digits + "e" + std::to_string(power);
      const auto result = std::from_chars(scaled.data(), scaled.data() + scaled.size(), value,
                                          std::chars_format::scientific);
      // from_chars leaves value unchanged when out of range and does not say which way; the sign
      // of magnitude tells overflow from underflow.
      if (result.ec == std::errc::result_out_of_range) value = magnitude > 0 ? INFINITY : 0.0;
    }
  }
  hz = negative ? -value : value;
  return true;
}

bool same_frequency(double a_hz, double b_hz) {
  return a_hz == b_hz;
}

double hz_to_unit(double hz, FrequencyUnit unit) {
  return hz / hz_per_unit(unit);
}

FrequencyUnit display_unit(double hz) {
  // The size without the sign, so a negative frequency gets the same unit as its positive twin.
  const double size = std::fabs(hz);
  if (size >= 1e9) return FrequencyUnit::ghz;
  if (size >= 1e6) return FrequencyUnit::mhz;
  if (size >= 1e3) return FrequencyUnit::khz;
  return FrequencyUnit::hz;
}

std::string format_frequency(double hz) {
  const FrequencyUnit unit = display_unit(hz);
  return touchstone_frequency(hz, unit) + " " + unit_name(unit);
}

std::string frequency_count(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " frequency" : " frequencies");
}

std::string frequency_range(double low_hz, double high_hz) {
  if (same_frequency(low_hz, high_hz)) return format_frequency(low_hz);
  return format_frequency(low_hz) + " to " + format_frequency(high_hz);
}

std::string touchstone_frequency(double hz, FrequencyUnit unit) {
  // The shortest digits of hz, with the point moved by the unit's power of
  // ten: a decimal shift, exact.
  if (!std::isfinite(hz)) return hz != hz ? "nan" : hz > 0 ? "inf" : "-inf";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, hz, std::chars_format::scientific);
  const std::string scientific(text, result.ptr);
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    // Keeps the digits alone; the sign and the point are put back below.
    if (std::isdigit(static_cast<unsigned char>(scientific[i]))) digits += scientific[i];
  }
  const bool negative = scientific[0] == '-';
  const int shift = 3 * static_cast<int>(unit);
  // 534000000 prints as 5.34e+08, so in GHz this is 8 - 9 = -1: no zeros after "0." and the text
  // is "0.534". atoi accepts the plus sign and the leading zero.
  const int exponent = std::atoi(scientific.c_str() + e + 1) - shift;  // of the first digit
  std::string out = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    } else if (exponent + 1 >= count) {
      // The point falls at or after the last digit: 2e9 in Hz has one digit and exponent 9, so
      // nine zeros follow.
      out.append(digits).append(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
      // The point falls inside the digits: 1.95e9 in GHz has exponent 0 and splits into "1" and
      // "95".
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1))
          .append(".")
          .append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
  }
  // Too large or small for plain digits: one digit before the point, and no point when it is the
  // only one, as in "2e20".
  out.append(digits, 0, 1);
  if (count > 1) out.append(".").append(digits, 1);
  return out.append("e").append(std::to_string(exponent));
}

}  // namespace nf::report
