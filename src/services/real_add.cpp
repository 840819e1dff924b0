// Addition and subtraction of reals.
#include <cstdint>
#if defined(__x86_64__)
#include <sys/platform/x86.h>
#endif

#include "services/real.h"
#include "services/real_round.h"

namespace nf {

#if defined(__x86_64__)
// Read from the C library's table of processor features, filled in before
// any constructor runs. Asking the processor itself (CPUID) would cost more
// than a short session's whole dialogue where CPUID traps to a hypervisor
// (some 12 us a time on a virtual machine).
const bool g_has_lzcnt = CPU_FEATURE_ACTIVE(LZCNT);
#endif

namespace {

// a + b for the patterns ua and ub; op names the operation for a failure.
inline Real add_patterns(std::uint32_t ua, std::uint32_t ub, RuntimeOp op) {
  const std::uint32_t exp_a = (ua >> 23) & 0xFFu;
  const std::uint32_t exp_b = (ub >> 23) & 0xFFu;
  // A zero operand gives the other one unchanged; two zeros give +0.
  if (exp_a == 0) return Real::from_bits(exp_b == 0 ? 0u : ub);
  if (exp_b == 0) return Real::from_bits(ua);

  // Order the operands by magnitude. The order of operands is not
  // predictable, so the exchange is done with a mask rather than a branch.
  const std::uint32_t swap =
      0u - static_cast<std::uint32_t>((ua & 0x7FFFFFFFu) < (ub & 0x7FFFFFFFu));
  const std::uint32_t exchange = (ua ^ ub) & swap;
  const std::uint32_t larger = ua ^ exchange;
  const std::uint32_t smaller = ub ^ exchange;
  const std::uint32_t exp_large = (larger >> 23) & 0xFFu;
  const std::uint32_t shift = exp_large - ((smaller >> 23) & 0xFFu);
  // The smaller operand is too small to matter: the larger one unchanged,
  // with no rounding step.
  if (shift > 24) return Real::from_bits(larger);

  // Both significands exactly, the larger with its leading one at bit 49;
  // the smaller is negated for operands of opposite signs.
  const std::uint64_t sig_a = static_cast<std::uint64_t>(significand_of(larger)) << 26;
  const std::uint64_t sig_b = static_cast<std::uint64_t>(significand_of(smaller)) << (26 - shift);
  const std::uint64_t negate = 0u - static_cast<std::uint64_t>((ua ^ ub) >> 31);
  const std::uint64_t sum = sig_a + ((sig_b ^ negate) - negate);
  if (sum == 0) return Real::from_bits(0);  // an exact zero is +0

  // Normalise the exact sum to a leading one at bit 62, then keep its top
  // 32 bits with everything below folded into the sticky bit.
  const int top = top_bit(sum);
  const std::uint64_t normal = sum << (62 - top);
  const std::uint32_t sig = static_cast<std::uint32_t>(normal >> 32) |
                            static_cast<std::uint32_t>(static_cast<std::uint32_t>(normal) != 0);
  const std::int32_t exp = static_cast<std::int32_t>(exp_large) - 50 + top;
  return round_and_pack(larger >> 31, exp, sig, op);
}

}  // namespace

Real real_add(Real a, Real b) {
  return add_patterns(a.bits, b.bits, RuntimeOp::real_add);
}

// Subtraction is addition of the negated second operand.
Real real_sub(Real a, Real b) {
  return add_patterns(a.bits, b.bits ^ 0x80000000u, RuntimeOp::real_sub);
}

Real real_add(Real a, Real b, RuntimeOp op) {
  return add_patterns(a.bits, b.bits, op);
}

Real real_sub(Real a, Real b, RuntimeOp op) {
  return add_patterns(a.bits, b.bits ^ 0x80000000u, op);
}

}  // namespace nf
