// polar_to_complex against the composition it stands for: t = a·RAD,
// (0, 1)·(t, 0), its complex exponential, times (m, 0), each step the
// program's own operation. The two must give the same bits, or the same
// failure (code and operation), for every pattern of m, a and RAD: a table
// of special values and a seeded sweep over all patterns.
#include "noise/polar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "services/complex.h"
#include "services/failure.h"
#include "services/real.h"
#include "support/failure_numbers.h"
#include "support/sanitizer.h"
#include "support/split_mix.h"

namespace nf {
namespace {

constexpr long kRandomTriples = NF_UNDER_SANITIZER ? 1'000'000 : 10'000'000;
constexpr long kPatternTriples = NF_UNDER_SANITIZER ? 20'000 : 200'000;

// The oracle: the reflection coefficient as the composition of the complex
// operations.
Complex composed(Real m, Real a, Real RAD) {
  const Real t = real_mul(a, RAD);
  const Complex z = complex_mul(kZero, kOne, t, kZero);
  const Complex e = complex_exp(z);
  return complex_mul(e.re, e.im, m, kZero);
}

struct Outcome {
  bool failed = false;
  int code = 0;
  std::uint16_t operation = 0;
  std::uint32_t re = 0;
  std::uint32_t im = 0;
  bool operator==(const Outcome&) const = default;
};

template <typename Form>
Outcome outcome_of(Form form, Real m, Real a, Real RAD) {
  Outcome out;
  try {
    const Complex z = form(m, a, RAD);
    out.re = z.re.bits;
    out.im = z.im.bits;
  } catch (const RunFailure& failure) {
    out.failed = true;
    out.code = testing::code_of(failure);
    out.operation = failure.location.operation;
  }
  return out;
}

std::string shown(const Outcome& o) {
  char text[96];
  if (o.failed) {
    std::snprintf(text, sizeof text, "failure %d of operation %04X", o.code, o.operation);
  } else {
    std::snprintf(text, sizeof text, "(%08X, %08X)", o.re, o.im);
  }
  return text;
}

// Compares the two forms on one triple; counts what the oracle gave.
struct Tally {
  long values = 0;
  long failures = 0;
  long differences = 0;
};

void compare(Real m, Real a, Real RAD, Tally& tally) {
  const Outcome want = outcome_of(composed, m, a, RAD);
  const Outcome got = outcome_of(polar_to_complex, m, a, RAD);
  ++(want.failed ? tally.failures : tally.values);
  if (got == want) return;
  if (++tally.differences <= 10) {
    ADD_FAILURE() << "m " << std::hex << m.bits << " a " << a.bits << " RAD " << RAD.bits
                  << ": composition " << shown(want) << ", polar_to_complex " << shown(got);
  }
}

Real pattern(std::uint32_t bits) {
  return Real::from_bits(bits);
}

// The smallest positive pattern of a whose product with RAD reaches
// `limit` in magnitude (products are monotone in a).
std::uint32_t first_angle_reaching(std::uint32_t limit, Real RAD) {
  std::uint32_t low = 0;
  std::uint32_t high = 0x7F7FFFFFu;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if ((real_mul(pattern(mid), RAD).bits & 0x7FFFFFFFu) >= limit) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

using testing::SplitMix;

// Magnitudes: zeros of both signs, subnormals, the smallest and largest
// normals, values about 1, negative ones, patterns with exponent field 255.
const std::uint32_t kMagnitudes[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x80800000u, 0x3F800000u,
    0xBF800000u, 0x3F4CCCCDu, 0xBE99999Au, 0x3F7FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F000000u,
    0x7E800000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u, 0xFFFFFFFFu, 0x01000000u,
};

// Angles (degrees): zeros, subnormals, the quarter and half turns, 360,
// whole turns, tiny and huge values, exponent field 255.
const char* const kAngleTexts[] = {
    "0",    "90",    "-90",      "180",      "-180",      "360",   "-360",    "720",
    "45",   "-45",   "270",      "359.99",   "-179.99",   "1e-3",  "-1e-3",   "0.01",
    "7200", "1e6",   "-1e6",     "1e9",      "7.69e9",    "7.7e9", "-7.7e9",  "1e10",
    "3e38", "-3e38", "179.9999", "180.0001", "0.0000001", "1e-30", "57.2958", "-57.2958",
};
const std::uint32_t kAnglePatterns[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x80800000u,
    0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u,
};

// RAD factors: the program's, one, its negative, zero, tiny and huge ones.
const std::uint32_t kFactors[] = {kRAD.bits,   0x3F800000u, 0xBC8EFA2Eu, 0x00000000u,
                                  0x80000000u, 0x00800000u, 0x7F7FFFFFu, 0x3C8EFA35u};

TEST(PolarToComplex, SpecialValuesMatchTheComposition) {
  std::vector<std::uint32_t> angles(std::begin(kAnglePatterns), std::end(kAnglePatterns));
  for (const char* text : kAngleTexts) angles.push_back(real_const(text).bits);
  // Where the angle's product with RAD reaches 2^27 (sine and cosine refuse
  // from there) and 2^-11 (the sine is its argument below), either side.
  for (const std::uint32_t limit : {0x4D000000u, 0x3A000000u}) {
    const std::uint32_t first = first_angle_reaching(limit, kRAD);
    for (const std::uint32_t a : {first - 2, first - 1, first, first + 1}) {
      angles.push_back(a);
      angles.push_back(a | 0x80000000u);
    }
  }
  Tally tally;
  for (const std::uint32_t RAD : kFactors) {
    for (const std::uint32_t m : kMagnitudes) {
      for (const std::uint32_t a : angles) compare(pattern(m), pattern(a), pattern(RAD), tally);
    }
  }
  EXPECT_EQ(tally.differences, 0);
  // Both kinds of outcome were compared.
  EXPECT_GT(tally.values, 1000);
  EXPECT_GT(tally.failures, 100);
}

// The refusals the composition makes, each named as before: an angle whose
// radians reach 2^27 is complex_exp's 2102, a magnitude pattern with
// exponent field 255 overflows complex_mul's product (2101).
TEST(PolarToComplex, RefusalsAreTheComplexOperations) {
  struct Case {
    std::uint32_t m;
    std::uint32_t a;
    int code;
    RuntimeOp operation;
  };
  const std::uint32_t huge_angle = first_angle_reaching(0x4D000000u, kRAD);
  const Case cases[] = {
      {0x3F000000u, huge_angle, 2102, RuntimeOp::complex_exp},
      {0x3F000000u, huge_angle | 0x80000000u, 2102, RuntimeOp::complex_exp},
      {0x00000000u, 0x7F800000u, 2102, RuntimeOp::complex_exp},
      {0x7F800000u, 0x00000000u, 2101, RuntimeOp::complex_mul},
      {0xFFC00000u, real_const("30").bits, 2101, RuntimeOp::complex_mul},
  };
  for (const Case& c : cases) {
    const Outcome got = outcome_of(polar_to_complex, pattern(c.m), pattern(c.a), kRAD);
    EXPECT_TRUE(got.failed) << std::hex << c.m << " " << c.a;
    EXPECT_EQ(got.code, c.code) << std::hex << c.m << " " << c.a;
    EXPECT_EQ(got.operation, static_cast<std::uint16_t>(c.operation)) << std::hex << c.a;
    EXPECT_EQ(got, outcome_of(composed, pattern(c.m), pattern(c.a), kRAD));
  }
  // The last angle below the limit is still taken.
  EXPECT_FALSE(outcome_of(polar_to_complex, kOne, pattern(huge_angle - 1), kRAD).failed);
}

// Seeded sweeps. The first over the values a measurement file can hold and
// beyond: m below 2 in magnitude (either sign) or any pattern, angles within
// a few turns, up to 4e9 or about the two limits, RAD mostly the program's;
// few of them are refused. The second over all 2^32 patterns of each of m, a
// and RAD, most of them refused.
void sweep_values(SplitMix& rng, long count, Tally& tally) {
  const std::uint32_t limits[] = {first_angle_reaching(0x4D000000u, kRAD),
                                  first_angle_reaching(0x3A000000u, kRAD)};
  for (long k = 0; k < count && tally.differences <= 10; ++k) {
    std::uint32_t m = rng.next();
    const std::uint32_t m_kind = rng.below(8);
    if (m_kind == 1) {
      m = (m & 0x807FFFFFu) | ((0x70u + rng.below(0x10u)) << 23);  // below 2
    } else if (m_kind > 1) {
      m = (m & 0x007FFFFFu) | ((0x76u + rng.below(9u)) << 23);  // 0 to 1
    }
    std::uint32_t a = rng.next();
    const std::uint32_t a_kind = rng.below(64);
    if (a_kind == 0) {
      a = (limits[rng.below(2)] - 64 + rng.below(128)) | (a & 0x80000000u);
    } else if (a_kind < 16) {
      a = (a & 0x807FFFFFu) | ((0x60u + rng.below(0x3Fu)) << 23);  // up to 4e9
    } else if (a_kind > 1) {
      a = (a & 0x807FFFFFu) | ((0x70u + rng.below(0x19u)) << 23);  // within +-1024
    }
    const std::uint32_t RAD = rng.below(256) == 0 ? rng.next() : kRAD.bits;
    compare(pattern(m), pattern(a), pattern(RAD), tally);
  }
}

TEST(PolarToComplex, RandomValuesMatchTheComposition) {
  SplitMix rng{0x5EED2512u};
  Tally tally;
  sweep_values(rng, kRandomTriples, tally);
  EXPECT_EQ(tally.differences, 0);
  EXPECT_GT(tally.values, kRandomTriples * 9 / 10);
  EXPECT_GT(tally.failures, kRandomTriples / 500);
}

TEST(PolarToComplex, RandomPatternsMatchTheComposition) {
  SplitMix rng{0xA11B175u};
  Tally tally;
  for (long k = 0; k < kPatternTriples && tally.differences <= 10; ++k) {
    const std::uint32_t m = rng.next();
    const std::uint32_t a = rng.next();
    compare(pattern(m), pattern(a), pattern(rng.below(2) == 0 ? kRAD.bits : rng.next()), tally);
  }
  EXPECT_EQ(tally.differences, 0);
  EXPECT_GT(tally.values, kPatternTriples / 10);
  EXPECT_GT(tally.failures, kPatternTriples / 4);
}

// The cosine and sine of one argument are real_cos's and real_sin's, with
// their refusal named as the caller's operation.
TEST(RealCosSin, EachIsTheSingleFunctions) {
  SplitMix rng{0xC05u};
  long compared = 0;
  for (long k = 0; k < kRandomTriples / 10; ++k) {
    const std::uint32_t x = k < 0x2000
                                ? (0x39800000u + (static_cast<std::uint32_t>(k) << 14))
                                : (rng.next() & 0x807FFFFFu) | ((0x60u + rng.below(0x30u)) << 23);
    RealCosSin both;
    bool refused = false;
    try {
      both = real_cos_sin(pattern(x), RuntimeOp::complex_exp);
    } catch (const RunFailure& failure) {
      refused = true;
      EXPECT_EQ(testing::code_of(failure), 2102);
      EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::complex_exp));
    }
    const bool in_range = (x & 0x7FFFFFFFu) < 0x4D000000u;
    ASSERT_EQ(refused, !in_range) << std::hex << x;
    if (refused) continue;
    ++compared;
    ASSERT_EQ(both.cos.bits, real_cos(pattern(x)).bits) << std::hex << x;
    ASSERT_EQ(both.sin.bits, real_sin(pattern(x)).bits) << std::hex << x;
  }
  EXPECT_GT(compared, kRandomTriples / 20);
}

}  // namespace
}  // namespace nf
