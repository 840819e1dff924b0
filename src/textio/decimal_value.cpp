// Decimal texts to doubles.
//
// A text whose digits, leading zeros dropped, make an integer m of at most
// 2^53 and whose value is m * 10^e with |e| <= 22 is converted by one double
// multiplication or division: m and 10^|e| are both exact doubles, so the one
// rounded operation gives the double nearest to the value, which is what a
// correctly rounding strtod returns. Every other text goes to strtod.
#include "textio/decimal_value.h"

#include <cstdint>
#include <cstdlib>

namespace nf {
namespace {

constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxSignificantDigits = 19;  // below 2^64
constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
constexpr int kExponentCap = 100000;  // larger exponents all go to strtod

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// m * 10^power with its sign, when that is one exact double operation.
bool exact_value(bool negative, std::uint64_t m, int power, double& value) {
  if (m > kExactLimit || power < -22 || power > 22) return false;
  double v = static_cast<double>(m);
  v = power >= 0 ? v * kPowersOfTen[power] : v / kPowersOfTen[-power];
  value = negative ? -v : v;
  return true;
}

}  // namespace

bool is_decimal_number(const char* text, int length) {
  int i = 0;
  if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0;
  bool point = false;
  for (; i < length; ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    int exponent_digits = 0;
    while (i < length && is_digit(text[i])) {
      ++i;
      ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
  }
  return i == length;
}

double decimal_value(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t m = 0;
  int digits = 0;
  int scale = 0;  // the value is m * 10^(scale + exponent)
  bool point = false;
  for (;; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (!is_digit(*p)) break;
    if (m == 0 && *p == '0') {
      if (point) --scale;
      continue;
    }
    if (digits == kMaxSignificantDigits) return std::strtod(text, nullptr);
    m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    ++digits;
    if (point) --scale;
  }
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool exponent_negative = false;
    if (*p == '+' || *p == '-') {
      exponent_negative = *p == '-';
      ++p;
    }
    for (; is_digit(*p); ++p) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (m == 0) return negative ? -0.0 : 0.0;
  double value = 0;
  if (!exact_value(negative, m, scale + exponent, value)) return std::strtod(text, nullptr);
  return value;
}

bool plain_decimal_value(const char* text, int length, double& value) {
  int i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint64_t m = 0;
  int digits = 0;    // significant digits
  bool any = false;  // a digit at all
  int scale = 0;     // the value is m * 10^scale
  bool point = false;
  for (; i < length; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (!is_digit(c)) return false;
    any = true;
    if (m == 0 && c == '0') {
      if (point) --scale;
      continue;
    }
    if (digits == kMaxSignificantDigits) return false;
    m = m * 10 + static_cast<std::uint64_t>(c - '0');
    ++digits;
    if (point) --scale;
  }
  if (!any) return false;
  if (m == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  return exact_value(negative, m, scale, value);
}

}  // namespace nf
