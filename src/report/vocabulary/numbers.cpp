// Numbers of noisefit-report.
#include "report/vocabulary/numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/real_double.h"
#include "textio/decimal_value.h"
#include "textio/format.h"

namespace nf::report {

// Converts between Real, double and decimal text for output and for arguments. The put_ functions
// write at a caller's pointer, add no terminating NUL and return the end of what they wrote; the
// string forms wrap them around a local buffer. In the other direction, text is checked against
// the decimal syntax before a library parser sees it, because those parsers also take words or
// prefixes that are refused here. Nothing is shared between calls.
double to_double(Real value) {
  return real_to_double(value);
}

bool nearest_real(double value, Real& out) {
  // The negated comparison also refuses NaN, for which every ordered comparison is false; out is
  // then left untouched.
  if (!(std::fabs(value) <= kLargestSingle)) return false;
  return real_from_double(value, out);
}

char* put_shortest(char* out, Real value) {
  // Whatever is_zero() accepts prints as "0", never "-0". Converting as float matters: a single
  // 0.1 gives "0.1", where its double would need 0.10000000149011612.
  const float single = std::bit_cast<float>(value.is_zero() ? 0u : value.bits);
  return std::to_chars(out, out + 32, single).ptr;
}

std::string shortest(Real value) {
  char text[32];
  return std::string(text, put_shortest(text, value));
}

std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

char* put_printed_fixed(char* out, double value, int width, int decimals) {
  char text[kLongestPrinted];
  int length = 0;
  // Below 1e300 there are at most 300 integer digits, so with sign, point and 17 decimals the text
  // takes at most 319 characters and to_chars cannot run out of room.
  if (std::isfinite(value) && std::fabs(value) < 1e300 && decimals >= 0 && decimals <= 17) {
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    length = static_cast<int>(r.ptr - text);
  } else {
    length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // snprintf returns the length it wanted, not what it stored, so it is cut to the characters
    // really in the buffer.
    if (length >= kLongestPrinted) length = kLongestPrinted - 1;
  }
  // A text longer than width is kept whole: 123.456 with width 4 and 1 decimal gives "123.5".
  const int blanks = length < width ? width - length : 0;
  std::memset(out, ' ', static_cast<std::size_t>(blanks));
  std::memcpy(out + blanks, text, static_cast<std::size_t>(length));
  return out + blanks + length;
}

std::string printed_fixed(double value, int width, int decimals) {
  char text[kLongestPrinted];
  return std::string(text, put_printed_fixed(text, value, width, decimals));
}

char* put_fixed_field(char* out, Real value, int width, int decimals) {
  edit_fixed(value, width, decimals, out);
  return out + width;
}

std::string fixed_field(Real value, int width, int decimals) {
  // The field is built here, so width must not exceed 64.
  char field[64];
  return std::string(field, put_fixed_field(field, value, width, decimals));
}

bool decimal_syntax(const std::string& text) {
  return is_decimal_number(text.data(), static_cast<int>(text.size()));
}

bool parse_decimal(const std::string& text, Real& value, double& number) {
  if (!decimal_syntax(text)) return false;
  number = std::strtod(text.c_str(), nullptr);
  // number is already assigned here, so a caller must not rely on its old value after false.
  if (!std::isfinite(number) || std::fabs(number) > kLargestSingle) return false;
  value = real_const(text.c_str());
  return value.exponent_field() != 0xFF;
}

DecimalReading read_finite_decimal(std::string_view text, double& value) {
  std::size_t at = 0;
  const std::size_t n = text.size();
  if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
  // Remembers where the unsigned part starts; a value above 0 later means that a sign was read.
  const std::size_t mantissa = at;
  int digits = 0;
  while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < n && text[at] == '.') {
    ++at;
    while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  // Digits on either side of the point count together, so "5." and ".5" pass while "." and "+" do
  // not.
  if (digits == 0) return DecimalReading::not_decimal;
  if (at < n && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
    int exponent_digits = 0;
    while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++exponent_digits;
    if (exponent_digits == 0) return DecimalReading::not_decimal;
  }
  if (at != n) return DecimalReading::not_decimal;
  // from_chars takes no "+" sign; it reports both overflow and underflow as
  // out of range, told apart by the value strtod gives.
  const char* first = text.data() + mantissa;
  const char* last = text.data() + n;
  double magnitude = 0.0;
  const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // strtod needs a terminating NUL, which a view does not promise. It gives infinity for "1e999"
    // and about 0 for "1e-400", so comparing with 1.0 separates them.
    const std::string copy(first, last);
    return std::fabs(std::strtod(copy.c_str(), nullptr)) > 1.0 ? DecimalReading::beyond_range
                                                               : DecimalReading::underflow;
  }
  if (result.ec != std::errc() || result.ptr != last) return DecimalReading::not_decimal;
  if (!std::isfinite(magnitude)) return DecimalReading::beyond_range;
  // The sign is put back last: "-1.5e3" is parsed as 1500 and stored as -1500. Each earlier return
  // leaves value unchanged.
  value = mantissa > 0 && text[0] == '-' ? -magnitude : magnitude;
  return DecimalReading::number;
}

std::string decimal_refusal(std::string_view text, DecimalReading reading) {
  std::string out(1, '"');
  out.append(text);
  out.push_back('"');
  switch (reading) {
    case DecimalReading::beyond_range:
      return out + " is beyond the range of a double";
    case DecimalReading::underflow:
      return out +
             " underflows: it is nearer 0 than the smallest double (4.9e-324); write 0 for zero";
    case DecimalReading::number:
    case DecimalReading::not_decimal:
      break;
  }
  return out + " is not a finite decimal number";
}

}  // namespace nf::report
