// Division of reals.
#include <cstdint>

#include "services/real.h"
#include "services/real_round.h"

namespace nf {

namespace {

inline Real divide(Real a, Real b, RuntimeOp op) {
  const std::uint32_t exp_b = b.exponent_field();
  // The divisor is tested first, so 0/0 is a division by zero too.
  if (exp_b == 0) [[unlikely]]
    raise_arith_failure(FailureCode::real_divide_by_zero, op);
  const std::uint32_t exp_a = a.exponent_field();
  if (exp_a == 0) return Real::from_bits(0);

  const std::uint32_t sig_a = significand_of(a.bits);
  const std::uint32_t sig_b = significand_of(b.bits);
  // Scale the dividend so that the quotient has its leading one at bit 30.
  const std::uint32_t smaller = static_cast<std::uint32_t>(sig_a < sig_b);
  const std::uint64_t dividend = static_cast<std::uint64_t>(sig_a) << (30 + smaller);
  const std::uint32_t quotient = static_cast<std::uint32_t>(dividend / sig_b);
  const std::uint32_t remainder = static_cast<std::uint32_t>(dividend % sig_b);
  const std::uint32_t sig = quotient | static_cast<std::uint32_t>(remainder != 0);
  const std::int32_t exp =
      static_cast<std::int32_t>(exp_a) - static_cast<std::int32_t>(exp_b + smaller) + 126;
  return round_and_pack((a.bits ^ b.bits) >> 31, exp, sig, op);
}

}  // namespace

Real real_div(Real a, Real b) {
  return divide(a, b, RuntimeOp::real_div);
}

Real real_div(Real a, Real b, RuntimeOp op) {
  return divide(a, b, op);
}

}  // namespace nf
