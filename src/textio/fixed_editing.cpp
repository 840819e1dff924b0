// Field editors of the F and I elements, and the exact decimal digits of a
// single-precision value.
//
// A value with exponent field E (1 to 254) and fraction f is m times 2 to
// the power e, with m = 2^23 + f below 2^24 and e = E - 150 between -149 and
// 104. Its decimal expansion is finite: for e >= 0 it is the integer m * 2^e
// (at most 39 digits); for e < 0 it is m * 5^-e shifted -e places right (at
// most 112 digits). Both integers fit in a fixed array of base-10^9 limbs;
// when the integer fits in 128 bits (every e from 104 down to -44, which
// covers every value of the dialogue's fields) it is formed in one Wide
// instead, and only its leading 17 digits are written (one division by a
// power of ten), since the rounding to 16 digits looks at no later digit.
// The digits are the same either way: they are the digits of the same
// integer.
#include <cstdint>

#include "textio/format.h"

namespace nf {
namespace {

constexpr std::uint32_t kLimbBase = 1000000000u;
constexpr int kMaxLimbs = 14;
constexpr int kMaxShownDigits = 7;

// An unsigned integer in base 10^9, least significant limb first.
struct Decimal {
  std::uint32_t limbs[kMaxLimbs] = {};
  int used = 0;
};

void multiply(Decimal& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < number.used; ++i) {
    const std::uint64_t product = std::uint64_t{number.limbs[i]} * factor + carry;
    number.limbs[i] = static_cast<std::uint32_t>(product % kLimbBase);
    carry = product / kLimbBase;
  }
  while (carry != 0) {
    number.limbs[number.used++] = static_cast<std::uint32_t>(carry % kLimbBase);
    carry /= kLimbBase;
  }
}

void multiply_by_power(Decimal& number, std::uint32_t base, std::uint32_t largest_power,
                       int power_exponent, int exponent) {
  while (exponent >= power_exponent) {
    multiply(number, largest_power);
    exponent -= power_exponent;
  }
  std::uint32_t rest = 1;
  for (int i = 0; i < exponent; ++i) {
    rest *= base;
  }
  if (rest != 1) {
    multiply(number, rest);
  }
}

// Writes the digits of number (no leading zeros) to out; returns their count.
int write_digits(const Decimal& number, char* out) {
  int count = 0;
  char top[10];
  int top_count = 0;
  for (std::uint32_t value = number.limbs[number.used - 1]; value != 0; value /= 10) {
    top[top_count++] = static_cast<char>('0' + value % 10);
  }
  while (top_count > 0) {
    out[count++] = top[--top_count];
  }
  for (int i = number.used - 2; i >= 0; --i) {
    std::uint32_t value = number.limbs[i];
    for (int k = 8; k >= 0; --k) {
      out[count + k] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    count += 9;
  }
  return count;
}

// Rounds digits[0 .. count) to keep digits, looking only at the first
// dropped digit: 5 to 9 rounds the kept part up (halves away from zero).
// A carry out of the first digit gives the single digit 1 and exponent + 1.
// Trailing zeros are dropped; returns the new count (0 means zero).
int round_digits(char* digits, int count, int keep, int& exponent) {
  if (count > keep) {
    const bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[i] == '9') {
        --i;
      }
      if (i < 0) {
        digits[0] = '1';
        count = 1;
        ++exponent;
      } else {
        ++digits[i];
        count = i + 1;
      }
    }
  }
  while (count > 0 && digits[count - 1] == '0') {
    --count;
  }
  return count;
}

__extension__ typedef unsigned __int128 Wide;

// The largest k with m * 2^k below 2^128 for every m below 2^24 (the
// exponent field 255, not a number of the program, goes one further).
constexpr int kMaxWideTwoPower = 104;
// The largest k with m * 5^k below 2^128 for every m below 2^24.
constexpr int kMaxWideFivePower = 44;

// The significant digits decimal_digits keeps, and those the wide path
// writes: one more, the only dropped digit the rounding looks at.
constexpr int kKeptDigits = 16;
constexpr int kLeadingDigits = kKeptDigits + 1;

// 10^k for k = 0 to 38 (10^38 < 2^128 < 10^39).
constexpr int kMaxWidePowerOfTen = 38;
struct WidePowersOfTen {
  Wide value[kMaxWidePowerOfTen + 1];
};
constexpr WidePowersOfTen kWidePowersOfTen = [] {
  WidePowersOfTen powers{};
  Wide power = 1;
  for (int k = 0; k <= kMaxWidePowerOfTen; ++k) {
    powers.value[k] = power;
    power *= 10u;
  }
  return powers;
}();

// The number of decimal digits of number (> 0).
int wide_digit_count(Wide number) {
  const auto high = static_cast<std::uint64_t>(number >> 64);
  const int bits = high != 0 ? 128 - __builtin_clzll(high)
                             : 64 - __builtin_clzll(static_cast<std::uint64_t>(number));
  // bits * log10(2), from below: the digits are that many or one more.
  const int estimate = (bits * 1233) >> 12;
  return estimate + (number >= kWidePowersOfTen.value[estimate] ? 1 : 0);
}

// Writes the count decimal digits of value (leading zeros included) to out.
void write_u64_digits(std::uint64_t value, int count, char* out) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  int at = count;
  while (at >= 2) {
    const auto pair = static_cast<unsigned>(value % 100u);
    value /= 100u;
    at -= 2;
    out[at] = kPairs[2 * pair];
    out[at + 1] = kPairs[2 * pair + 1];
  }
  if (at == 1) out[0] = static_cast<char>('0' + value);
}

// Writes the leading digits of number (> 0, no leading zeros) to out: all of
// them, or the first kLeadingDigits when there are more (the rest are never
// looked at: decimal_digits rounds at the 16th by the 17th alone). Returns
// the count of all its digits.
int write_wide_digits(Wide number, char* out) {
  const int count = wide_digit_count(number);
  if (count <= kLeadingDigits) {
    write_u64_digits(static_cast<std::uint64_t>(number), count, out);
  } else {
    // The leading digits: the number without its last count - 17 digits.
    const Wide leading = number / kWidePowersOfTen.value[count - kLeadingDigits];
    write_u64_digits(static_cast<std::uint64_t>(leading), kLeadingDigits, out);
  }
  return count;
}

// The digits of m * 2^e (e >= 0) or m * 5^-e (e < 0), no leading zeros, in
// out (from a Wide, the first kLeadingDigits of them at most); returns the
// count of all of them.
int integer_digits(std::uint32_t mantissa, int exponent, char* out) {
  if (exponent >= 0 && exponent <= kMaxWideTwoPower) {
    return write_wide_digits(static_cast<Wide>(mantissa) << exponent, out);
  }
  if (exponent < 0 && -exponent <= kMaxWideFivePower) {
    Wide number = mantissa;
    int left = -exponent;
    for (; left >= 13; left -= 13) number *= 1220703125u;  // 5^13
    std::uint32_t rest = 1;
    for (; left > 0; --left) rest *= 5;
    return write_wide_digits(number * rest, out);
  }
  Decimal number;
  number.limbs[0] = mantissa % kLimbBase;
  number.limbs[1] = mantissa / kLimbBase;
  number.used = number.limbs[1] != 0 ? 2 : 1;
  if (exponent >= 0) {
    multiply_by_power(number, 2, 1u << 29, 29, exponent);
  } else {
    multiply_by_power(number, 5, 1220703125u, 13, -exponent);
  }
  return write_digits(number, out);
}

void fill(char* out, int width, char c) {
  for (int i = 0; i < width; ++i) {
    out[i] = c;
  }
}

}  // namespace

DecimalDigits decimal_digits(Real value) {
  DecimalDigits result;
  if (value.is_zero()) {
    result.digits[0] = '0';
    result.count = 1;
    return result;
  }
  const std::uint32_t mantissa = (1u << 23) | value.fraction_field();
  const int exponent = static_cast<int>(value.exponent_field()) - 150;

  char all[kMaxLimbs * 9];
  int count = integer_digits(mantissa, exponent, all);
  // value = digits times 10^min(exponent, 0) = 0.digits times 10^X.
  int decimal_exponent = count + (exponent < 0 ? exponent : 0);
  count = round_digits(all, count, kKeptDigits, decimal_exponent);

  for (int i = 0; i < count; ++i) {
    result.digits[i] = all[i];
  }
  result.count = count;
  result.exponent = decimal_exponent;
  result.negative = value.sign() != 0;
  return result;
}

void edit_fixed(Real value, int width, int decimals, char* out) {
  if (value.exponent_field() == 0xFF) {
    fill(out, width, '*');  // not a number of the program
    return;
  }
  const DecimalDigits form = decimal_digits(value);
  char digits[16];
  for (int i = 0; i < form.count; ++i) {
    digits[i] = form.digits[i];
  }
  int count = value.is_zero() ? 0 : form.count;
  int exponent = form.exponent;

  int keep = decimals + exponent;
  if (keep > kMaxShownDigits) {
    keep = kMaxShownDigits;
  }
  if (keep < 0) {
    count = 0;
  } else if (count > 0) {
    count = round_digits(digits, count, keep, exponent);
  }
  const bool zero = count == 0;
  if (zero) {
    exponent = 0;
  }
  const bool sign = form.negative && !zero;
  const int integer_digits = exponent > 0 ? exponent : 0;
  const int length = (sign ? 1 : 0) + integer_digits + 1 + decimals;
  if (length > width) {
    fill(out, width, '*');
    return;
  }

  const int blanks = width - length;
  fill(out, blanks, ' ');
  char* p = out + blanks;
  if (sign) {
    *p++ = '-';
  }
  // Digit k (0-based) of the rounded string stands for 10^(exponent - 1 - k).
  for (int k = 0; k < integer_digits; ++k) {
    *p++ = k < count ? digits[k] : '0';
  }
  *p++ = '.';
  for (int j = 0; j < decimals; ++j) {
    const int k = exponent + j;
    *p++ = (k >= 0 && k < count) ? digits[k] : '0';
  }
}

void edit_integer(std::int32_t value, int width, char* out) {
  char text[12];
  int length = 0;
  std::int64_t magnitude = value;
  const bool negative = magnitude < 0;
  if (negative) {
    magnitude = -magnitude;
  }
  char reversed[11];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) {
    text[length++] = '-';
  }
  while (count > 0) {
    text[length++] = reversed[--count];
  }
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - length, ' ');
  for (int i = 0; i < length; ++i) {
    out[width - length + i] = text[i];
  }
}

}  // namespace nf
