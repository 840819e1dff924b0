// The square root: exact roots of exact squares, and against the correctly
// rounded root over a large sample, where it may be one unit above.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "services/real.h"
#include "support/sanitizer.h"

namespace nf {
namespace {

constexpr long kSample = NF_UNDER_SANITIZER ? 1'000'000 : 8'000'000;

// The correctly rounded root: the double root of a single value rounded to
// single is correctly rounded (53 >= 2 * 24 + 2).
std::uint32_t rounded_root(std::uint32_t bits) {
  const double root = std::sqrt(static_cast<double>(std::bit_cast<float>(bits)));
  return std::bit_cast<std::uint32_t>(static_cast<float>(root));
}

TEST(RealSqrt, ExactSquaresGiveExactRoots) {
  long checked = 0;
  // Every root of at most 12 significant bits, over a wide range of scales.
  for (std::uint32_t k = 1; k < 4096; ++k) {
    const std::uint32_t base = std::bit_cast<std::uint32_t>(static_cast<float>(k));
    for (int scale = -60; scale <= 50; scale += 11) {
      const std::uint32_t root = base + static_cast<std::uint32_t>(scale * (1 << 23));
      const float square = std::bit_cast<float>(root) * std::bit_cast<float>(root);  // exact
      const std::uint32_t got =
          real_sqrt(Real::from_bits(std::bit_cast<std::uint32_t>(square))).bits;
      ASSERT_EQ(got, root) << std::hex << "sqrt(0x" << std::bit_cast<std::uint32_t>(square) << ")";
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4095 * 11);
}

TEST(RealSqrt, CorrectlyRoundedOrOneUnitAbove) {
  std::uint64_t state = 0x5EED5EEDull;
  long above = 0;
  for (long i = 0; i < kSample; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint32_t random = static_cast<std::uint32_t>(state >> 32);
    // A positive normal value, exponent field 1 to 254.
    const std::uint32_t exp = 1 + (random >> 23) % 254;
    const std::uint32_t x = (exp << 23) | (random & 0x7FFFFFu);
    const std::uint32_t got = real_sqrt(Real::from_bits(x)).bits;
    const std::uint32_t want = rounded_root(x);
    if (got == want + 1) {
      ++above;
    } else {
      ASSERT_EQ(got, want) << std::hex << "sqrt(0x" << x << ")";
    }
  }
  const double rate = static_cast<double>(above) / static_cast<double>(kSample);
  std::printf("sqrt: %ld of %ld results one unit above the rounded root (%.2f in 10,000)\n", above,
              kSample, rate * 1e4);
  // About 3 in 10,000: a correctly rounded root would give none, a coarser
  // algorithm many more.
  EXPECT_GT(rate, 1.5e-4);
  EXPECT_LT(rate, 6.0e-4);
}

}  // namespace
}  // namespace nf
