// Rounding and packing of real results, shared by the operations.
//
// Every result of add, subtract, multiply, divide and integer conversion
// leaves through round_and_pack, so rounding (to nearest, ties to even),
// overflow and the flush below the normal range are decided in one place.
#pragma once

#include <cstdint>

#include "services/failure.h"
#include "services/real.h"

namespace nf {

#if defined(__x86_64__)
// Whether the processor counts leading zeros in one step (LZCNT), found once
// at start-up. Where it does not, the instruction would run as BSR and give
// another number, so it is used only after this check.
extern const bool g_has_lzcnt;
#endif

// The position of the highest one bit of a nonzero value.
inline int top_bit(std::uint64_t value) {
#if defined(__x86_64__)
  if (g_has_lzcnt) [[likely]] {
    std::uint64_t zeros;
    asm("lzcnt %1, %0" : "=r"(zeros) : "r"(value) : "cc");
    return 63 - static_cast<int>(zeros);
  }
#endif
  return 63 - __builtin_clzll(value);
}

// Rounds and packs a result.
//
// sig holds the significand with its leading one at bit 30, the 24 bits of
// the result in bits 30..7 and the rounding bits below, bit 0 being sticky
// (set when any lower bit of the exact result was one). exp is the biased
// exponent field of the result minus one, so that the packed pattern is
// (sign << 31) + (exp << 23) + (rounded sig), the leading one adding the 1.
//
// Underflow is judged after rounding: a value that rounds up to 2^-126 is
// 2^-126; anything smaller is +0. Returns false when the rounded exponent
// field reaches 255 (overflow); out is then unchanged.
inline bool round_pack_checked(std::uint32_t sign, std::int32_t exp, std::uint32_t sig,
                               std::uint32_t& out) {
  // The rounded significand carries into bit 31 exactly when every result
  // bit is one and the rounding bits are at least one half.
  constexpr std::uint32_t kCarry = 0x7FFFFFC0u;
  if (static_cast<std::uint32_t>(exp) >= 0xFDu) {
    if (exp < 0) {
      out = (exp == -1 && sig >= kCarry) ? ((sign << 31) | 0x00800000u) : 0u;
      return true;
    }
    if (exp > 0xFD || sig >= kCarry) return false;
  }
  const std::uint32_t round_bits = sig & 0x7Fu;
  std::uint32_t rounded = (sig + 0x40u) >> 7;
  // An exact half rounds to the even significand.
  rounded &= ~static_cast<std::uint32_t>(round_bits == 0x40u);
  out = (sign << 31) + (static_cast<std::uint32_t>(exp) << 23) + rounded;
  return true;
}

// round_pack_checked with overflow raised as "REAL math overflow" of op.
inline Real round_and_pack(std::uint32_t sign, std::int32_t exp, std::uint32_t sig, RuntimeOp op) {
  std::uint32_t bits;
  if (!round_pack_checked(sign, exp, sig, bits)) [[unlikely]]
    raise_arith_failure(FailureCode::real_overflow, op);
  return Real::from_bits(bits);
}

// The 24-bit significand of a nonzero value, implicit bit included.
constexpr std::uint32_t significand_of(std::uint32_t bits) {
  return (bits & 0x7FFFFFu) | 0x800000u;
}

}  // namespace nf
