// Conversions of reals: integer part, to and from integers, decimal
// constants, and the larger of two values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "services/real.h"
#include "services/real_double.h"
#include "services/real_round.h"

namespace nf {

Real real_trunc(Real a) {
  const std::uint32_t exp = a.exponent_field();
  // Below 1 (zeros included): a zero of the argument's sign.
  if (exp < 127) return Real::from_bits(a.bits & 0x80000000u);
  // From 2^23 on every value is integral.
  if (exp >= 127 + 23) return a;
  const std::uint32_t fraction_bits = 127 + 23 - exp;  // bits worth less than 1
  return Real::from_bits(a.bits & ~((1u << fraction_bits) - 1));
}

std::int32_t real_to_integer(Real a) {
  const Real whole = real_trunc(a);
  const std::uint32_t exp = whole.exponent_field();
  if (exp < 127) return 0;
  if (exp >= 127 + 31) {
    // Only -2^31 itself is in range.
    if (whole.bits == 0xCF000000u) return INT32_MIN;
    raise_arith_failure(FailureCode::real_overflow, RuntimeOp::real_to_integer);
  }
  const std::uint32_t magnitude = exp >= 127 + 23 ? significand_of(whole.bits) << (exp - 127 - 23)
                                                  : significand_of(whole.bits) >> (127 + 23 - exp);
  return whole.sign() != 0 ? -static_cast<std::int32_t>(magnitude)
                           : static_cast<std::int32_t>(magnitude);
}

Real real_from_integer(std::int32_t n) {
  if (n == 0) return Real::from_bits(0);
  const std::uint32_t sign = n < 0 ? 1u : 0u;
  const std::uint32_t magnitude =
      sign != 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  const int top = top_bit(magnitude);
  // Leading one to bit 30 of the rounding form; at most one bit (bit 31,
  // for -2^31 only) is shifted out, and it is zero there.
  const std::uint32_t sig = top <= 30 ? magnitude << (30 - top) : magnitude >> 1;
  return round_and_pack(sign, 126 + top, sig, RuntimeOp::real_to_integer);
}

Real real_const(const char* decimal_text) {
  // strtof rounds the decimal value to nearest, ties to even, at single
  // precision; the result is then held to the program's range.
  const float value = std::strtof(decimal_text, nullptr);
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & 0x7F800000u) == 0) bits = 0;  // below the normal range: +0
  return Real::from_bits(bits);
}

double real_to_double(Real x) {
  const std::uint64_t sign = static_cast<std::uint64_t>(x.sign()) << 63;
  const std::uint32_t exp = x.exponent_field();
  const std::uint64_t bits = exp == 0
                                 ? sign
                                 : sign | (static_cast<std::uint64_t>(exp - 127 + 1023) << 52) |
                                       (static_cast<std::uint64_t>(x.fraction_field()) << 29);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool real_from_double(double value, Real& out) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::int32_t exp = static_cast<std::int32_t>((bits >> 52) & 0x7FFu);
  if (exp == 0) {
    out = Real::from_bits(0);
    return true;
  }
  const std::uint64_t significand = (bits & 0xFFFFFFFFFFFFFull) | (std::uint64_t{1} << 52);
  // The rounding form: leading one at bit 30, the rest sticky.
  const std::uint32_t sig = static_cast<std::uint32_t>(significand >> 22) |
                            static_cast<std::uint32_t>((significand & 0x3FFFFFu) != 0);
  std::uint32_t pattern;
  if (!round_pack_checked(static_cast<std::uint32_t>(bits >> 63), exp - 1023 + 126, sig, pattern)) {
    return false;
  }
  out = Real::from_bits(pattern);
  return true;
}

Real real_max(Real a, Real b) {
  return real_compare(a, b) > 0 ? a : b;
}

}  // namespace nf
