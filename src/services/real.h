// Single-precision real arithmetic of the program.
//
// A Real holds the 32-bit pattern of an IEEE single-precision value. Every
// operation is the program's own: done in software, one rounding (to nearest,
// ties to even) per operation, zero and the normal numbers only. A result
// below the normal range is +0; a result too large, a zero divisor and every
// refused function argument end the run through raise_arith_failure.
//
// There is deliberately no conversion from a machine float or double: a
// constant is made from its bit pattern (Real::from_bits) or from its decimal
// text (real_const).
#pragma once

#include <cstdint>

#include "services/failure.h"

namespace nf {

struct Real {
  std::uint32_t bits = 0;

  static constexpr Real from_bits(std::uint32_t pattern) {
    Real value;
    value.bits = pattern;
    return value;
  }
  constexpr std::uint32_t sign() const { return bits >> 31; }
  constexpr std::uint32_t exponent_field() const { return (bits >> 23) & 0xFFu; }
  constexpr std::uint32_t fraction_field() const { return bits & 0x7FFFFFu; }
  // Zero in the program's sense: exponent field 0 (zeros and subnormals).
  constexpr bool is_zero() const { return exponent_field() == 0; }
};

// Constants used throughout the program's formulas.
inline constexpr Real kZero = Real::from_bits(0x00000000);  // 0.0
inline constexpr Real kOne = Real::from_bits(0x3F800000);   // 1.0
inline constexpr Real kTwo = Real::from_bits(0x40000000);   // 2.0
inline constexpr Real kFour = Real::from_bits(0x40800000);  // 4.0
inline constexpr Real kTen = Real::from_bits(0x41200000);   // 10.0

// The nearest single-precision value of a decimal text such as "3.14159"
// (a value below the normal range is +0). For constants of the program only.
Real real_const(const char* decimal_text);

// The four operations (failures 2101 overflow, 2100 zero divisor).
Real real_add(Real a, Real b);
Real real_sub(Real a, Real b);
Real real_mul(Real a, Real b);
Real real_div(Real a, Real b);

// The same operations as steps of a composite operation (a complex
// operation, the logarithm, the arc tangent, the power): a failure is the
// composite operation's, op.
Real real_add(Real a, Real b, RuntimeOp op);
Real real_sub(Real a, Real b, RuntimeOp op);
Real real_mul(Real a, Real b, RuntimeOp op);
Real real_div(Real a, Real b, RuntimeOp op);

// Ordered comparison; an operand whose exponent field is 255 is failure 2136.
// Returns -1, 0 or +1. +0 and -0 compare equal. (Inline, below.)
inline int real_compare(Real a, Real b);

// The refusal of a compared operand with exponent field 255 (failure 2136),
// of the comparison or of the composite operation op it is a step of.
[[noreturn]] void real_compare_refused(RuntimeOp op = RuntimeOp::real_compare);

// The comparison itself, inline for the comparison operators: each value
// maps to a key whose signed order is the order of the values, zeros
// (exponent field 0, either sign) to 0 and negative values to the negated
// magnitude.
struct RealOrderKeys {
  std::int32_t a;
  std::int32_t b;
};
inline RealOrderKeys real_order_keys(Real a, Real b, RuntimeOp op = RuntimeOp::real_compare) {
  const std::uint32_t magnitude_a = a.bits & 0x7FFFFFFFu;
  const std::uint32_t magnitude_b = b.bits & 0x7FFFFFFFu;
  // Bit 31 of magnitude + 2^23 is set exactly for exponent field 255.
  if (((magnitude_a + 0x00800000u) | (magnitude_b + 0x00800000u)) & 0x80000000u) [[unlikely]]
    real_compare_refused(op);
  const auto key = [](std::uint32_t bits, std::uint32_t magnitude) {
    if (magnitude < 0x00800000u) magnitude = 0;
    const std::uint32_t negative = 0u - (bits >> 31);
    return static_cast<std::int32_t>((magnitude ^ negative) - negative);
  };
  return RealOrderKeys{key(a.bits, magnitude_a), key(b.bits, magnitude_b)};
}
inline int real_order(Real a, Real b) {
  const RealOrderKeys k = real_order_keys(a, b);
  return static_cast<int>(k.a > k.b) - static_cast<int>(k.a < k.b);
}

inline int real_compare(Real a, Real b) {
  return real_order(a, b);
}

constexpr Real real_neg(Real a) {
  return Real::from_bits(a.bits ^ 0x80000000u);
}
constexpr Real real_abs(Real a) {
  return Real::from_bits(a.bits & 0x7FFFFFFFu);
}

// x with a zero of either sign turned into +0, by the program's own addition
// (0 + x): a formula that feeds a part of a complex value into a division
// uses it so that a -0 part is never carried on.
inline Real without_minus_zero(Real x);

// The integer part (toward zero); magnitudes below 1 give a zero of the sign.
Real real_trunc(Real a);
// Assignment of a real to an integer: truncation toward zero (failure 2101
// outside -2^31 .. 2^31-1).
std::int32_t real_to_integer(Real a);
// An integer as a real (exact below 2^24, rounded to nearest above).
Real real_from_integer(std::int32_t n);

// a when a > b, else b.
Real real_max(Real a, Real b);

Real real_sqrt(Real x);                // x < 0: 2104
Real real_sqrt(Real x, RuntimeOp op);  // as a step of the composite operation op
Real real_log10(Real x);               // x <= 0 (also -0): 2105
Real real_atan2(Real y, Real x);       // y = x = 0: 2131; y/x too large: 2101
Real real_pow(Real x, Real y);         // 2133, 2134, 2103
Real real_exp(Real x);                 // x > 88.7228241: 2103
Real real_sin(Real x);                 // |x| >= 2^27: 2102
Real real_cos(Real x);                 // |x| >= 2^27: 2102
// As steps of the composite operation op (its failures are op's).
Real real_exp(Real x, RuntimeOp op);
Real real_sin(Real x, RuntimeOp op);
Real real_cos(Real x, RuntimeOp op);

inline Real operator+(Real a, Real b) {
  return real_add(a, b);
}
inline Real operator-(Real a, Real b) {
  return real_sub(a, b);
}
inline Real operator*(Real a, Real b) {
  return real_mul(a, b);
}
inline Real operator/(Real a, Real b) {
  return real_div(a, b);
}
inline Real operator-(Real a) {
  return real_neg(a);
}
inline Real without_minus_zero(Real x) {
  return kZero + x;
}
inline bool operator<(Real a, Real b) {
  const RealOrderKeys k = real_order_keys(a, b);
  return k.a < k.b;
}
inline bool operator<=(Real a, Real b) {
  const RealOrderKeys k = real_order_keys(a, b);
  return k.a <= k.b;
}
inline bool operator>(Real a, Real b) {
  const RealOrderKeys k = real_order_keys(a, b);
  return k.a > k.b;
}
inline bool operator>=(Real a, Real b) {
  const RealOrderKeys k = real_order_keys(a, b);
  return k.a >= k.b;
}
inline bool operator==(Real a, Real b) {
  const RealOrderKeys k = real_order_keys(a, b);
  return k.a == k.b;
}
inline bool operator!=(Real a, Real b) {
  const RealOrderKeys k = real_order_keys(a, b);
  return k.a != k.b;
}

}  // namespace nf
