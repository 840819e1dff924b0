// Multiplication of reals.
#include <cstdint>

#include "services/real.h"
#include "services/real_round.h"

namespace nf {

namespace {

inline Real multiply(Real a, Real b, RuntimeOp op) {
  const std::uint32_t exp_a = a.exponent_field();
  const std::uint32_t exp_b = b.exponent_field();
  // A zero operand gives +0 whatever the signs.
  if (exp_a == 0 || exp_b == 0) return Real::from_bits(0);

  // The exact 48-bit product, its leading one at bit 46 or 47.
  const std::uint64_t product =
      static_cast<std::uint64_t>(significand_of(a.bits)) * significand_of(b.bits);
  const std::uint32_t high = static_cast<std::uint32_t>(product >> 47);
  // Bring the leading one to bit 30; the bits shifted out become sticky.
  const std::uint32_t shift = 16 + high;
  const std::uint32_t sig =
      static_cast<std::uint32_t>(product >> shift) |
      static_cast<std::uint32_t>((product & ((std::uint64_t{1} << shift) - 1)) != 0);
  const std::int32_t exp = static_cast<std::int32_t>(exp_a + exp_b + high) - 128;
  return round_and_pack((a.bits ^ b.bits) >> 31, exp, sig, op);
}

}  // namespace

Real real_mul(Real a, Real b) {
  return multiply(a, b, RuntimeOp::real_mul);
}

Real real_mul(Real a, Real b, RuntimeOp op) {
  return multiply(a, b, op);
}

}  // namespace nf
