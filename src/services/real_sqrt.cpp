// Square root of a real.
//
// The root is found in integer steps on the 48-bit significand: a linear
// first estimate of the root of the top 16 bits, two rounded Newton steps on
// 16 bits and a last 32-bit division that yields the root's fraction with 8
// extra bits, which are then rounded (half up). The result is the correctly
// rounded root for almost every argument; for about 3 in 10,000 it is one
// unit in the last place above it. Exact squares give exact roots.
#include <cstdint>

#include "services/failure.h"
#include "services/real.h"

namespace nf {
Real real_sqrt(Real x, RuntimeOp op) {
  const std::uint32_t exp = x.exponent_field();
  // Zeros and subnormals of either sign give +0.
  if (exp == 0) return Real::from_bits(0);
  if (x.sign() != 0) raise_arith_failure(FailureCode::sqrt_of_negative, op);

  const std::uint32_t odd = exp & 1u;
  // N = M * 2^24, halved for an odd exponent: the root of N (taken with 16
  // more bits) has its leading one at a fixed place either way.
  const std::uint64_t n = (static_cast<std::uint64_t>(x.bits & 0x7FFFFFu) | 0x800000u)
                          << (24 - odd);
  const std::uint32_t result_exp = (exp + 126 + odd) / 2;

  const std::uint32_t h = static_cast<std::uint32_t>(n >> 32);
  const std::uint32_t c = static_cast<std::uint32_t>(n >> 16) & 0xFFFFu;
  const std::uint32_t top32 = (h << 16) | c;
  std::uint32_t root;
  if (h >= 0xFFFEu) {
    // The root of a value just below 2^48: half of the top 32 bits.
    root = top32 >> 1;
  } else {
    std::uint32_t b0 = 0x57D8u + ((0xAFB1u * h) >> 16);
    if (b0 > 0xFFFFu) b0 = 0xFFFFu;
    const std::uint32_t b1 = (b0 + (h << 16) / b0) / 2;
    const std::uint32_t b2 = (b1 + top32 / b1 + 1) / 2;
    const std::uint32_t q = static_cast<std::uint32_t>(n / b2);
    // (b2 * 65536 + q) mod 2^32: twice the root less its doubled leading one.
    root = ((b2 << 16) + q) >> 1;
  }
  // Round the 8 extra bits half up; a carry out of the fraction raises the
  // exponent field by adding into it.
  root += 0x80u;
  return Real::from_bits((result_exp << 23) + (root >> 8));
}

Real real_sqrt(Real x) {
  return real_sqrt(x, RuntimeOp::real_sqrt);
}

}  // namespace nf
