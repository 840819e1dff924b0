// Numbers of noisefit-report.
#include "report/numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "textio/format.h"

namespace nf::report {

double to_double(Real value) {
  return static_cast<double>(std::bit_cast<float>(value.bits));
}

bool nearest_real(double value, Real& out) {
  constexpr double kLargest = 3.4028234663852886e+38;
  if (!(std::fabs(value) <= kLargest)) return false;
  // The conversion rounds to nearest; a result that would round beyond the
  // largest finite value is refused as well.
  const float single = static_cast<float>(value);
  if (!std::isfinite(single)) return false;
  std::uint32_t bits = std::bit_cast<std::uint32_t>(single);
  if ((bits & 0x7F800000u) == 0) bits = 0;
  out = Real::from_bits(bits);
  return true;
}

std::string shortest(Real value) {
  char text[32];
  const float single = std::bit_cast<float>(value.is_zero() ? 0u : value.bits);
  const auto result = std::to_chars(text, text + sizeof text, single);
  return std::string(text, result.ptr);
}

std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string fixed_field(Real value, int width, int decimals) {
  char field[64];
  edit_fixed(value, width, decimals, field);
  return std::string(field, static_cast<std::size_t>(width));
}

bool decimal_syntax(const std::string& text) {
  std::size_t at = 0;
  const std::size_t n = text.size();
  if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
  int digits = 0;
  while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < n && text[at] == '.') {
    ++at;
    while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < n && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
    int exponent_digits = 0;
    while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return at == n;
}

bool parse_decimal(const std::string& text, Real& value, double& number) {
  if (!decimal_syntax(text)) return false;
  number = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(number)) return false;
  value = real_const(text.c_str());
  return value.exponent_field() != 0xFF;
}

}  // namespace nf::report
