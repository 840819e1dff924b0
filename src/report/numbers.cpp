// Numbers of noisefit-report.
#include "report/numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "services/real_double.h"
#include "textio/decimal_value.h"
#include "textio/format.h"

namespace nf::report {

// Converts between double, single-precision Real and decimal text. Incoming text passes a syntax
// test before conversion, and a value beyond kLargestSingle is refused; the printing functions
// build their strings in local buffers.
double to_double(Real value) {
  return real_to_double(value);
}

bool nearest_real(double value, Real& out) {
  // Written as a negated test so that NaN, which fails every comparison, is refused too; out is
  // then untouched.
  if (!(std::fabs(value) <= kLargestSingle)) return false;
  return real_from_double(value, out);
}

std::string shortest(Real value) {
  char text[32];
  // A negative zero prints as "0". Formatting as float keeps 0.1 as "0.1"; widened to double it
  // would print 0.10000000149011612.
  const float single = std::bit_cast<float>(value.is_zero() ? 0u : value.bits);
  const auto result = std::to_chars(text, text + sizeof text, single);
  return std::string(text, result.ptr);
}

std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string printed_fixed(double value, int width, int decimals) {
  char text[400];
  int length = 0;
  // Within these limits the text takes at most 319 characters, so to_chars cannot run out of
  // buffer.
  if (std::isfinite(value) && std::fabs(value) < 1e300 && decimals >= 0 && decimals <= 17) {
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    length = static_cast<int>(r.ptr - text);
  } else {
    length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  }
  std::string out;
  // 2.5 with width 6 and 2 decimals becomes two blanks and "2.50"; longer text is never cut.
  if (length < width) out.assign(static_cast<std::size_t>(width - length), ' ');
  out.append(text, static_cast<std::size_t>(length));
  return out;
}

std::string fixed_field(Real value, int width, int decimals) {
  char field[64];
  edit_fixed(value, width, decimals, field);
  return std::string(field, static_cast<std::size_t>(width));
}

bool decimal_syntax(const std::string& text) {
  return is_decimal_number(text.data(), static_cast<int>(text.size()));
}

bool parse_decimal(const std::string& text, Real& value, double& number) {
  // Must come first: strtod alone would read "1.5abc" as 1.5.
  if (!decimal_syntax(text)) return false;
  number = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(number) || std::fabs(number) > kLargestSingle) return false;
  value = real_const(text.c_str());
  return value.exponent_field() != 0xFF;
}

}  // namespace nf::report
