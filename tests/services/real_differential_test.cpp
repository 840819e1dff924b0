// The four operations and the comparison of reals against the machine's own
// single-precision unit, bit for bit.
//
// The oracle runs the machine's float operations in flush-to-zero and
// denormals-are-zero mode: a subnormal operand is read as zero and a result
// that is below the normal range after rounding becomes zero, which is how
// the program judges underflow. Its results are then mapped by the program's
// rules: a zero result is +0, an infinity is failure 2101, a zero divisor is
// failure 2100, an operand with exponent field 255 in a comparison is failure
// 2136, and when the exponents of two addends differ by more than 24 the
// larger addend is the result unchanged.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "services/failure.h"
#include "services/real.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#define NF_MACHINE_ORACLE 1
#else
#define NF_MACHINE_ORACLE 0
#endif

#include "support/failure_numbers.h"
#include "support/sanitizer.h"
#include "support/split_mix.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf {
namespace {

constexpr long kRandomPairs = NF_UNDER_SANITIZER ? 1'000'000 : 10'000'000;
constexpr long kEdgePairs = NF_UNDER_SANITIZER ? 200'000 : 1'000'000;

struct Outcome {
  bool failed = false;
  std::uint16_t code = 0;
  std::uint32_t bits = 0;  // the result pattern, or the comparison result
  bool operator==(const Outcome&) const = default;
};

Outcome value(std::uint32_t bits) {
  return Outcome{false, 0, bits};
}
Outcome failure(std::uint16_t code) {
  return Outcome{true, code, 0};
}

std::uint32_t exponent_of(std::uint32_t bits) {
  return (bits >> 23) & 0xFFu;
}
float as_float(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// A machine result under the program's rules.
Outcome machine_result(float r) {
  if (std::isinf(r)) return failure(2101);
  std::uint32_t bits = std::bit_cast<std::uint32_t>(r);
  if (exponent_of(bits) == 0) bits = 0;  // zero (flushed or exact): +0
  return value(bits);
}

// The addends' exponents differ by more than 24: the larger one unchanged.
bool too_far_apart(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t ea = exponent_of(a);
  const std::uint32_t eb = exponent_of(b);
  if (ea == 0 || eb == 0) return false;
  return (ea > eb ? ea - eb : eb - ea) > 24;
}
std::uint32_t larger_magnitude(std::uint32_t a, std::uint32_t b) {
  return (a & 0x7FFFFFFFu) >= (b & 0x7FFFFFFFu) ? a : b;
}

Outcome expect_add(std::uint32_t a, std::uint32_t b) {
  if (too_far_apart(a, b)) return value(larger_magnitude(a, b));
  return machine_result(as_float(a) + as_float(b));
}
Outcome expect_sub(std::uint32_t a, std::uint32_t b) {
  if (too_far_apart(a, b)) return value(larger_magnitude(a, b ^ 0x80000000u));
  return machine_result(as_float(a) - as_float(b));
}
Outcome expect_mul(std::uint32_t a, std::uint32_t b) {
  return machine_result(as_float(a) * as_float(b));
}
Outcome expect_div(std::uint32_t a, std::uint32_t b) {
  if (exponent_of(b) == 0) return failure(2100);
  return machine_result(as_float(a) / as_float(b));
}
Outcome expect_compare(std::uint32_t a, std::uint32_t b) {
  if (exponent_of(a) == 255 || exponent_of(b) == 255) return failure(2136);
  const float x = as_float(a);
  const float y = as_float(b);
  return value(static_cast<std::uint32_t>(x < y ? -1 : (x > y ? 1 : 0)));
}

template <Real (*op)(Real, Real)>
Outcome program_result(std::uint32_t a, std::uint32_t b) {
  try {
    return value(op(Real::from_bits(a), Real::from_bits(b)).bits);
  } catch (const RunFailure& f) {
    return failure(code_number(f.code));
  }
}
Outcome program_compare(std::uint32_t a, std::uint32_t b) {
  try {
    return value(static_cast<std::uint32_t>(real_compare(Real::from_bits(a), Real::from_bits(b))));
  } catch (const RunFailure& f) {
    return failure(code_number(f.code));
  }
}

// The six comparison operators, which must agree with each other; a
// disagreement shows as failure code 1.
Outcome program_operators(std::uint32_t a, std::uint32_t b) {
  try {
    const Real x = Real::from_bits(a);
    const Real y = Real::from_bits(b);
    const bool lt = x<y, le = x <= y, gt = x> y, ge = x >= y, eq = x == y, ne = x != y;
    if (le != (lt || eq) || ge != (gt || eq) || ne == eq || (lt && gt)) return failure(1);
    return value(static_cast<std::uint32_t>(lt ? -1 : (gt ? 1 : 0)));
  } catch (const RunFailure& f) {
    return failure(code_number(f.code));
  }
}

// The machine unit in flush-to-zero / denormals-are-zero mode while alive.
class FlushToZero {
 public:
#if NF_MACHINE_ORACLE
  FlushToZero() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | 0x8040u);
  }
  ~FlushToZero() {
    _mm_setcsr(saved_);
  }

 private:
  unsigned saved_;
#endif
};

using testing::SplitMix;

std::uint32_t make(std::uint32_t sign, std::uint32_t exp, std::uint32_t fraction) {
  return (sign << 31) | (exp << 23) | (fraction & 0x7FFFFFu);
}

// A fraction that is random, or one of the patterns where rounding carries.
std::uint32_t edge_fraction(SplitMix& rng) {
  switch (rng.below(6)) {
    case 0:
      return 0;
    case 1:
      return 0x7FFFFFu;
    case 2:
      return 0x7FFFFFu - rng.below(8);
    case 3:
      return rng.below(8);
    default:
      return rng.next();
  }
}

std::uint32_t clamp_exponent(int e) {
  return static_cast<std::uint32_t>(e < 0 ? 0 : (e > 254 ? 254 : e));
}

using Generator = void (*)(SplitMix&, std::uint32_t&, std::uint32_t&);

// Any two values over the whole range; half of the pairs with exponents close
// together, where addition does its real work.
void random_pair(SplitMix& rng, std::uint32_t& a, std::uint32_t& b) {
  a = make(rng.below(2), rng.below(255), rng.next());
  if (rng.below(2) == 0) {
    b = make(rng.below(2), rng.below(255), rng.next());
  } else {
    const int e = static_cast<int>(exponent_of(a)) + static_cast<int>(rng.below(55)) - 27;
    b = make(rng.below(2), clamp_exponent(e), rng.next());
  }
}

// Dense edges: exponent differences 23 to 26, sums and products next to the
// largest magnitude and to 2^-126, and equal magnitudes of opposite signs.
void edge_pair(SplitMix& rng, std::uint32_t& a, std::uint32_t& b) {
  const std::uint32_t sign_a = rng.below(2);
  const std::uint32_t sign_b = rng.below(2);
  switch (rng.below(8)) {
    case 0: {  // exponent difference 23..26
      const std::uint32_t ea = 27 + rng.below(228);
      a = make(sign_a, ea, edge_fraction(rng));
      b = make(sign_b, ea - 23 - rng.below(4), edge_fraction(rng));
      if (rng.below(2) != 0) std::swap(a, b);
      break;
    }
    case 1: {  // sums next to the largest magnitude
      a = make(sign_a, 254 - rng.below(2), edge_fraction(rng));
      b = make(sign_a ^ (rng.below(4) == 0 ? 1u : 0u), 254 - rng.below(26), edge_fraction(rng));
      break;
    }
    case 2: {  // sums and differences next to 2^-126
      a = make(sign_a, 1 + rng.below(3), edge_fraction(rng));
      b = make(sign_b, 1 + rng.below(3), edge_fraction(rng));
      break;
    }
    case 3: {  // products next to the largest magnitude
      const std::uint32_t ea = 127 + rng.below(128);
      a = make(sign_a, ea, edge_fraction(rng));
      b = make(sign_b, clamp_exponent(381 - static_cast<int>(ea) - static_cast<int>(rng.below(3))),
               edge_fraction(rng));
      break;
    }
    case 4: {  // products next to 2^-126
      const std::uint32_t ea = 1 + rng.below(127);
      a = make(sign_a, ea, edge_fraction(rng));
      b = make(sign_b, clamp_exponent(128 - static_cast<int>(ea) - static_cast<int>(rng.below(3))),
               edge_fraction(rng));
      break;
    }
    case 5: {  // quotients next to the largest magnitude
      const std::uint32_t eb = 1 + rng.below(127);
      b = make(sign_b, eb, edge_fraction(rng));
      a = make(sign_a, clamp_exponent(static_cast<int>(eb) + 126 + static_cast<int>(rng.below(3))),
               edge_fraction(rng));
      break;
    }
    case 6: {  // quotients next to 2^-126
      const std::uint32_t ea = 1 + rng.below(127);
      a = make(sign_a, ea, edge_fraction(rng));
      b = make(sign_b, clamp_exponent(static_cast<int>(ea) + 125 + static_cast<int>(rng.below(3))),
               edge_fraction(rng));
      break;
    }
    default: {  // equal magnitudes, either sign
      a = make(sign_a, rng.below(255), rng.next());
      b = a ^ (sign_b << 31);
      break;
    }
  }
}

// Products and quotients over the whole range of results: mostly pairs whose
// result exponent lies anywhere from a little below the normal range to a
// little above it, some pairs of independent exponents. (Few overflow, so
// the sweep stays fast: every overflow is a raised failure.)
template <int kDirection>
void result_range_pair(SplitMix& rng, std::uint32_t& a, std::uint32_t& b) {
  if (rng.below(8) == 0) {
    a = make(rng.below(2), rng.below(255), rng.next());
    b = make(rng.below(2), rng.below(255), rng.next());
    return;
  }
  int ea;
  int eb;
  do {
    ea = static_cast<int>(rng.below(255));
    const int result = static_cast<int>(rng.below(262)) - 4;  // -4 .. 257
    // Product: result ~ ea + eb - 127; quotient: result ~ ea - eb + 127.
    eb = kDirection > 0 ? result + 127 - ea : ea + 127 - result;
  } while (eb < 0 || eb > 254);
  a = make(rng.below(2), static_cast<std::uint32_t>(ea), rng.next());
  b = make(rng.below(2), static_cast<std::uint32_t>(eb), rng.next());
}

struct Sweep {
  long cases = 0;
  long mismatches = 0;
  double seconds = 0;
};

template <Outcome (*program)(std::uint32_t, std::uint32_t),
          Outcome (*oracle)(std::uint32_t, std::uint32_t)>
Sweep sweep(const char* name, Generator generate, long count, std::uint64_t seed) {
  FlushToZero mode;
  SplitMix rng{seed};
  Sweep s;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    std::uint32_t a;
    std::uint32_t b;
    generate(rng, a, b);
    const Outcome got = program(a, b);
    const Outcome want = oracle(a, b);
    ++s.cases;
    if (got != want) {
      if (++s.mismatches <= 10) {
        ADD_FAILURE() << name << "(0x" << std::hex << a << ", 0x" << b << "): got "
                      << (got.failed ? "failure " : "0x") << (got.failed ? std::dec : std::hex)
                      << (got.failed ? got.code : got.bits) << ", expected "
                      << (want.failed ? "failure " : "0x") << (want.failed ? std::dec : std::hex)
                      << (want.failed ? want.code : want.bits);
      }
    }
  }
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-8s %9ld cases, %ld mismatches, %.2f s\n", name, s.cases, s.mismatches, s.seconds);
  return s;
}

class RealDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NF_MACHINE_ORACLE) GTEST_SKIP() << "no machine flush-to-zero mode to compare with";
  }
};

// The oracle itself: flushing is judged after rounding, and a subnormal
// operand is read as zero. Without these the comparison would be meaningless.
TEST_F(RealDifferential, OracleFlushesAfterRounding) {
  FlushToZero mode;
  volatile float below = as_float(0x3F7FFFFFu);     // 1 - 2^-24
  volatile float smallest = as_float(0x00800000u);  // 2^-126
  EXPECT_EQ(std::bit_cast<std::uint32_t>(below * smallest), 0u);
  volatile float nearly = as_float(0x3F7FFFFEu);  // 1 - 2^-23
  volatile float above = as_float(0x00800001u);   // 2^-126 (1 + 2^-23)
  EXPECT_EQ(std::bit_cast<std::uint32_t>(nearly * above), 0x00800000u);
  volatile float subnormal = as_float(0x00000001u);
  volatile float zero = 0.0f;
  EXPECT_TRUE(subnormal == zero);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(subnormal + as_float(0x3F800000u)), 0x3F800000u);
}

TEST_F(RealDifferential, AddMatchesMachine) {
  EXPECT_EQ(
      (sweep<program_result<real_add>, expect_add>("add", random_pair, kRandomPairs, 1).mismatches),
      0);
  EXPECT_EQ((sweep<program_result<real_add>, expect_add>("add edge", edge_pair, kEdgePairs, 2)
                 .mismatches),
            0);
}

TEST_F(RealDifferential, SubtractMatchesMachine) {
  EXPECT_EQ(
      (sweep<program_result<real_sub>, expect_sub>("sub", random_pair, kRandomPairs, 3).mismatches),
      0);
  EXPECT_EQ((sweep<program_result<real_sub>, expect_sub>("sub edge", edge_pair, kEdgePairs, 4)
                 .mismatches),
            0);
}

TEST_F(RealDifferential, MultiplyMatchesMachine) {
  EXPECT_EQ(
      (sweep<program_result<real_mul>, expect_mul>("mul", result_range_pair<1>, kRandomPairs, 5)
           .mismatches),
      0);
  EXPECT_EQ((sweep<program_result<real_mul>, expect_mul>("mul edge", edge_pair, kEdgePairs, 6)
                 .mismatches),
            0);
}

TEST_F(RealDifferential, DivideMatchesMachine) {
  EXPECT_EQ(
      (sweep<program_result<real_div>, expect_div>("div", result_range_pair<-1>, kRandomPairs, 7)
           .mismatches),
      0);
  EXPECT_EQ((sweep<program_result<real_div>, expect_div>("div edge", edge_pair, kEdgePairs, 8)
                 .mismatches),
            0);
}

// Comparison operands include exponent field 255.
void compare_pair(SplitMix& rng, std::uint32_t& a, std::uint32_t& b) {
  random_pair(rng, a, b);
  if (rng.below(512) == 0) a = make(rng.below(2), 255, rng.next());
  if (rng.below(512) == 0) b = make(rng.below(2), 255, rng.next());
  if (rng.below(8) == 0) b = a ^ (rng.below(2) << 31);            // equal magnitudes
  if (rng.below(16) == 0) b = make(rng.below(2), 0, rng.next());  // zeros, subnormals
}

TEST_F(RealDifferential, CompareMatchesMachine) {
  EXPECT_EQ(
      (sweep<program_compare, expect_compare>("compare", compare_pair, kRandomPairs, 9).mismatches),
      0);
  EXPECT_EQ((sweep<program_operators, expect_compare>("operators", compare_pair, kEdgePairs, 11)
                 .mismatches),
            0);
}

// The exponent-difference rule is the one place where the result differs
// from the machine's: a power of two less a value 25 binades below it.
TEST_F(RealDifferential, FarApartAddendsLeaveTheLargerUnchanged) {
  FlushToZero mode;
  SplitMix rng{10};
  long differ_from_machine = 0;
  for (int i = 0; i < 100'000; ++i) {
    const std::uint32_t ea = 28 + rng.below(227);
    const std::uint32_t a = make(rng.below(2), ea, rng.below(2) == 0 ? 0u : rng.next());
    const std::uint32_t b = make(rng.below(2), ea - 25 - rng.below(3), rng.next());
    const Outcome got = program_result<real_add>(a, b);
    ASSERT_EQ(got, value(a)) << std::hex << "add(0x" << a << ", 0x" << b << ")";
    ASSERT_EQ(program_result<real_sub>(b, a), value(a ^ 0x80000000u))
        << std::hex << "sub(0x" << b << ", 0x" << a << ")";
    if (machine_result(as_float(a) + as_float(b)) != got) ++differ_from_machine;
  }
  // The rule is visible: some of these differ from the machine's rounding.
  EXPECT_GT(differ_from_machine, 0);
}

}  // namespace
}  // namespace nf
