// Edge cases of the real arithmetic, its functions and the complex
// operations: every listed edge with its exact result pattern or failure
// code, and which operation a failure is reported against.
#include <gtest/gtest.h>

#include <cstdint>

#include "services/complex.h"
#include "services/failure.h"
#include "services/real.h"
#include "support/failure_numbers.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf {
namespace {

// Operands are built from raw single precision bits, so -0, subnormals, infinity and NaN can be
// passed exactly. Going through real_const would not do: the table expects real_const("1e-40") to
// come back as +0, which loses the subnormal.
Real pattern(std::uint32_t bits) {
  return Real::from_bits(bits);
}
// The conversion is modulo 2^32, so a negative integer becomes its two's complement pattern: -1
// gives 0xFFFFFFFF and -3 gives 0xFFFFFFFD. This lets comparisons and integer conversions share
// one result type with the real operations.
std::uint32_t as_bits(std::int32_t n) {
  return static_cast<std::uint32_t>(n);
}

// Patterns used below.
constexpr std::uint32_t kPosZero = 0x00000000, kNegZero = 0x80000000;
// 1.0 has exponent field 127 (0x3F8 with the sign) and a zero fraction. Setting only the top bit
// negates it, which is how the other negative patterns here are formed too.
constexpr std::uint32_t kOneP = 0x3F800000, kMinusOneP = 0xBF800000;
constexpr std::uint32_t kTwoP = 0x40000000, kMinusTwoP = 0xC0000000;
// 3 is 1.5 * 2, 4 is 2^2 and 10 is 1.25 * 8, so all three are exact and results built from them
// can be checked without allowing for operand rounding.
constexpr std::uint32_t kThree = 0x40400000, kFourP = 0x40800000, kTenP = 0x41200000;
// These are the ends of the normal range: (2 - 2^-23) * 2^127, about 3.40e38, and 2^-126. One
// pattern above the first is infinity, and one below the second is subnormal.
constexpr std::uint32_t kLargest = 0x7F7FFFFF, kSmallest = 0x00800000;
// As a divisor it must fail like zero (2100), and as a logarithm argument it must be refused like
// zero (2105).
constexpr std::uint32_t kTiny = 0x00000001;      // a subnormal: zero to the program
// The pattern is below 0x00800000, so its exponent field is zero. That is what makes it subnormal
// although it is written like an ordinary decimal constant.
constexpr std::uint32_t k1em38 = 0x006CE3EE;     // 1.0e-38 (subnormal)
// It fits with little room to spare: times 10 it would be 1e39, beyond the largest value of about
// 3.40e38.
constexpr std::uint32_t k1e38 = 0x7E967699;      // 1.0e38
// Its square, 1e60, is out of range, so it shows whether an operation squares a part on the way to
// a result that would itself fit.
constexpr std::uint32_t k1e30 = 0x7149F2CA;      // 1.0e30
// Used as a small but normal divisor: 1e38 / 1e-20 is 1e58 and 1e30 / 1e-20 is 1e50, and both
// quotients overflow.
constexpr std::uint32_t k1em20 = 0x1E3CE508;     // 1.0e-20
// Its square, 1e-60, is far below 2^-126 and becomes zero, so a nonzero divisor can still end in a
// division by zero once it is squared.
constexpr std::uint32_t k1em30 = 0x0DA24260;     // 1.0e-30
// It is in range alone, but 3e38 * sqrt(2) is about 4.24e38 and is not. Two such parts make a
// modulus that overflows although neither part does.
constexpr std::uint32_t k3e38 = 0x7F61B1E6;      // 3.0e38
// One squaring gives 1e40, which overflows, so this base makes real_pow fail in a multiplication
// (2101) and not in its range check (2103).
constexpr std::uint32_t k1e20 = 0x60AD78EC;      // 1.0e20
constexpr std::uint32_t kPiP = 0x40490FDB;       // 3.14159274
// Half of kPiP has the same fraction bits with the exponent field one lower, so the pattern
// differs by exactly 0x00800000.
constexpr std::uint32_t kHalfPiP = 0x3FC90FDB;   // 1.57079637
// The sine and cosine limit is exclusive: this value is refused with 2102, while the pattern just
// below it, 0x4CFFFFFF or 134217720, must still be evaluated.
constexpr std::uint32_t kTwoTo27P = 0x4D000000;  // 134217728

// One row of the table of edges. A row expects either a result pattern or a failure, and code
// decides which of the two applies.
struct EdgeCase {
  const char* what;
  // The lambdas capture nothing, so they convert to plain function pointers. The operation runs
  // only when the test calls it, inside its try block. Storing the result directly would evaluate
  // it while the table is initialised, where a failure could not be caught.
  std::uint32_t (*run)();  // the result pattern (integers as their bits)
  // Rows that expect a failure put 0 here. It plays no part when the failure occurs, because the
  // exception skips the comparison.
  std::uint32_t bits;      // expected pattern, when code is 0
  // Zero means that no failure is expected, so a row for a failing edge must carry a nonzero code.
  std::uint16_t code;      // expected failure code, or 0
};

// Neighbouring rows often pin two sides of one limit, so change them together. The normal range is
// judged after rounding: (1-2^-23) * 2^-126(1+2^-23) is 2^-126(1-2^-46), which rounds up to 2^-126
// and is kept, while (1-2^-24) * 2^-126 needs no rounding and becomes +0. At the top, the unit of
// the largest value is 2^104, so adding 2^103 is a tie that rounds up and overflows, and the next
// smaller addend leaves it unchanged. The max rows marked (b) expect the second operand when both
// compare equal.
const EdgeCase kEdges[] = {
    // Multiply.
    {"1e-38 * 1e-38 = +0", [] { return real_mul(pattern(0x0DA24260), pattern(0x0DA24260)).bits; },
     kPosZero, 0},
    {"1.0e-38 * 1.0e-38 = +0 (subnormal operands)",
     [] { return real_mul(pattern(k1em38), pattern(k1em38)).bits; }, kPosZero, 0},
    {"1e38 * 10 overflows", [] { return real_mul(pattern(k1e38), pattern(kTenP)).bits; }, 0, 2101},
    {"-0 * 1 = +0", [] { return real_mul(pattern(kNegZero), pattern(kOneP)).bits; }, kPosZero, 0},
    {"-2 * 3 = -6", [] { return real_mul(pattern(kMinusTwoP), pattern(kThree)).bits; }, 0xC0C00000,
     0},
    {"(1-2^-23) * 2^-126(1+2^-23) rounds up to 2^-126",
     [] { return real_mul(pattern(0x3F7FFFFE), pattern(0x00800001)).bits; }, kSmallest, 0},
    {"-(1-2^-23) * 2^-126(1+2^-23) = -2^-126",
     [] { return real_mul(pattern(0xBF7FFFFE), pattern(0x00800001)).bits; }, 0x80800000, 0},
    {"(1-2^-24) * 2^-126 is below the normal range: +0",
     [] { return real_mul(pattern(0x3F7FFFFF), pattern(kSmallest)).bits; }, kPosZero, 0},
    {"largest * 1 = largest", [] { return real_mul(pattern(kLargest), pattern(kOneP)).bits; },
     kLargest, 0},
    // Add and subtract.
    {"(-0) + (-0) = +0", [] { return real_add(pattern(kNegZero), pattern(kNegZero)).bits; },
     kPosZero, 0},
    {"-0 + (-1) = -1", [] { return real_add(pattern(kNegZero), pattern(kMinusOneP)).bits; },
     kMinusOneP, 0},
    {"-1 + subnormal = -1", [] { return real_add(pattern(kMinusOneP), pattern(kTiny)).bits; },
     kMinusOneP, 0},
    {"subnormal + subnormal = +0",
     [] { return real_add(pattern(0x80000003), pattern(0x00000005)).bits; }, kPosZero, 0},
    {"x - x = +0", [] { return real_sub(pattern(0xBFC00000), pattern(0xBFC00000)).bits; }, kPosZero,
     0},
    {"-pi + pi = +0", [] { return real_add(pattern(0xC0490FDB), pattern(kPiP)).bits; }, kPosZero,
     0},
    {"1 - 1.5*2^-25 = 1 (exponents 25 apart)",
     [] { return real_sub(pattern(kOneP), pattern(0x33400000)).bits; }, kOneP, 0},
    {"1 - 2^-24 (exponents 24 apart) is rounded",
     [] { return real_sub(pattern(kOneP), pattern(0x33800000)).bits; }, 0x3F7FFFFF, 0},
    {"largest + largest overflows",
     [] { return real_add(pattern(kLargest), pattern(kLargest)).bits; }, 0, 2101},
    {"largest + half a unit rounds to overflow",
     [] { return real_add(pattern(kLargest), pattern(0x73000000)).bits; }, 0, 2101},
    {"largest + less than half a unit = largest",
     [] { return real_add(pattern(kLargest), pattern(0x72FFFFFF)).bits; }, kLargest, 0},
    {"largest - (-largest) overflows",
     [] { return real_sub(pattern(kLargest), pattern(0xFF7FFFFF)).bits; }, 0, 2101},
    {"2^-125 - 1.5*2^-126 falls below the normal range: +0",
     [] { return real_sub(pattern(0x01000000), pattern(0x00C00000)).bits; }, kPosZero, 0},
    // Divide.
    {"0 / 0 is a division by zero",
     [] { return real_div(pattern(kPosZero), pattern(kPosZero)).bits; }, 0, 2100},
    {"1 / -0 is a division by zero",
     [] { return real_div(pattern(kOneP), pattern(kNegZero)).bits; }, 0, 2100},
    {"1 / subnormal is a division by zero",
     [] { return real_div(pattern(kOneP), pattern(kTiny)).bits; }, 0, 2100},
    {"-0 / 5 = +0", [] { return real_div(pattern(kNegZero), pattern(0x40A00000)).bits; }, kPosZero,
     0},
    {"1 / 3", [] { return real_div(pattern(kOneP), pattern(kThree)).bits; }, 0x3EAAAAAB, 0},
    {"1e38 / 1e-20 overflows", [] { return real_div(pattern(k1e38), pattern(k1em20)).bits; }, 0,
     2101},
    {"1e-30 / 1e30 = +0", [] { return real_div(pattern(k1em30), pattern(k1e30)).bits; }, kPosZero,
     0},
    // Compare.
    {"compare(+inf pattern, 1) is indefinite",
     [] { return as_bits(real_compare(pattern(0x7F800000), pattern(kOneP))); }, 0, 2136},
    {"compare(1, NaN pattern) is indefinite",
     [] { return as_bits(real_compare(pattern(kOneP), pattern(0xFFC00000))); }, 0, 2136},
    {"compare(+0, -0) = equal",
     [] { return as_bits(real_compare(pattern(kPosZero), pattern(kNegZero))); }, 0, 0},
    {"compare(subnormal, +0) = equal",
     [] { return as_bits(real_compare(pattern(0x80000007), pattern(kPosZero))); }, 0, 0},
    {"compare(-1, subnormal) = less",
     [] { return as_bits(real_compare(pattern(kMinusOneP), pattern(kTiny))); }, 0xFFFFFFFF, 0},
    {"compare(-1, -2) = greater",
     [] { return as_bits(real_compare(pattern(kMinusOneP), pattern(kMinusTwoP))); }, 1, 0},
    // Integer part and conversions.
    {"trunc(2.75) = 2", [] { return real_trunc(pattern(0x40300000)).bits; }, kTwoP, 0},
    {"trunc(-2.75) = -2", [] { return real_trunc(pattern(0xC0300000)).bits; }, kMinusTwoP, 0},
    {"trunc(0.5) = +0", [] { return real_trunc(pattern(0x3F000000)).bits; }, kPosZero, 0},
    {"trunc(-0.5) = -0", [] { return real_trunc(pattern(0xBF000000)).bits; }, kNegZero, 0},
    {"trunc(8388607.5) = 8388607", [] { return real_trunc(pattern(0x4AFFFFFF)).bits; }, 0x4AFFFFFE,
     0},
    {"trunc(8388609) unchanged", [] { return real_trunc(pattern(0x4B000001)).bits; }, 0x4B000001,
     0},
    {"trunc(1e30) unchanged", [] { return real_trunc(pattern(k1e30)).bits; }, k1e30, 0},
    {"to_integer(-0.5) = 0", [] { return as_bits(real_to_integer(pattern(0xBF000000))); }, 0, 0},
    {"to_integer(-2.75) = -2", [] { return as_bits(real_to_integer(pattern(0xC0300000))); },
     as_bits(-2), 0},
    {"to_integer(2.5e9) overflows", [] { return as_bits(real_to_integer(pattern(0x4F1502F9))); }, 0,
     2101},
    {"to_integer(-2.5e9) overflows", [] { return as_bits(real_to_integer(pattern(0xCF1502F9))); },
     0, 2101},
    {"to_integer(2^31) overflows", [] { return as_bits(real_to_integer(pattern(0x4F000000))); }, 0,
     2101},
    {"to_integer(-2^31) = -2^31", [] { return as_bits(real_to_integer(pattern(0xCF000000))); },
     0x80000000, 0},
    {"to_integer(2147483520) = 2147483520",
     [] { return as_bits(real_to_integer(pattern(0x4EFFFFFF))); }, 0x7FFFFF80, 0},
    {"to_integer(3 * -1.0) = -3",
     [] { return as_bits(real_to_integer(real_mul(pattern(kThree), pattern(kMinusOneP)))); },
     as_bits(-3), 0},
    {"from_integer(-3) = -3.0", [] { return real_from_integer(-3).bits; }, 0xC0400000, 0},
    {"from_integer(0) = +0", [] { return real_from_integer(0).bits; }, kPosZero, 0},
    {"from_integer(16777217) ties to even", [] { return real_from_integer(16777217).bits; },
     0x4B800000, 0},
    {"from_integer(16777219) ties to even", [] { return real_from_integer(16777219).bits; },
     0x4B800002, 0},
    {"from_integer(-2^31)", [] { return real_from_integer(INT32_MIN).bits; }, 0xCF000000, 0},
    {"from_integer(2^31-1) rounds to 2^31", [] { return real_from_integer(INT32_MAX).bits; },
     0x4F000000, 0},
    {"real_const(3.14159)", [] { return real_const("3.14159").bits; }, 0x40490FD0, 0},
    {"real_const(0.434294492)", [] { return real_const("0.434294492").bits; }, 0x3EDE5BD9, 0},
    {"real_const(-87.3365326)", [] { return real_const("-87.3365326").bits; }, 0xC2AEAC4E, 0},
    {"real_const(1e-40) = +0", [] { return real_const("1e-40").bits; }, kPosZero, 0},
    // Larger of two.
    {"max(1, 2) = 2", [] { return real_max(pattern(kOneP), pattern(kTwoP)).bits; }, kTwoP, 0},
    {"max(2, 1) = 2", [] { return real_max(pattern(kTwoP), pattern(kOneP)).bits; }, kTwoP, 0},
    {"max(+0, -0) = -0 (b)", [] { return real_max(pattern(kPosZero), pattern(kNegZero)).bits; },
     kNegZero, 0},
    {"max(-0, +0) = +0 (b)", [] { return real_max(pattern(kNegZero), pattern(kPosZero)).bits; },
     kPosZero, 0},
    {"max(subnormal, +0) = +0 (b)", [] { return real_max(pattern(kTiny), pattern(kPosZero)).bits; },
     kPosZero, 0},
    // Square root.
    {"sqrt(-0) = +0", [] { return real_sqrt(pattern(kNegZero)).bits; }, kPosZero, 0},
    {"sqrt(negative subnormal) = +0", [] { return real_sqrt(pattern(0x80000001)).bits; }, kPosZero,
     0},
    {"sqrt(-1) refused", [] { return real_sqrt(pattern(kMinusOneP)).bits; }, 0, 2104},
    {"sqrt(4) = 2", [] { return real_sqrt(pattern(kFourP)).bits; }, kTwoP, 0},
    {"sqrt(1) = 1", [] { return real_sqrt(pattern(kOneP)).bits; }, kOneP, 0},
    {"sqrt(2)", [] { return real_sqrt(pattern(kTwoP)).bits; }, 0x3FB504F3, 0},
    {"sqrt(largest) is one unit above the rounded root",
     [] { return real_sqrt(pattern(kLargest)).bits; }, 0x5F800000, 0},
    // Common logarithm.
    {"log10(-0) refused", [] { return real_log10(pattern(kNegZero)).bits; }, 0, 2105},
    {"log10(0) refused", [] { return real_log10(pattern(kPosZero)).bits; }, 0, 2105},
    {"log10(subnormal) refused", [] { return real_log10(pattern(kTiny)).bits; }, 0, 2105},
    {"log10(-1) refused", [] { return real_log10(pattern(kMinusOneP)).bits; }, 0, 2105},
    {"log10(1) = +0", [] { return real_log10(pattern(kOneP)).bits; }, kPosZero, 0},
    {"log10(10) = 1", [] { return real_log10(pattern(kTenP)).bits; }, kOneP, 0},
    {"log10(2)", [] { return real_log10(pattern(kTwoP)).bits; }, 0x3E9A209B, 0},
    // Arc tangent.
    {"atan2(0, -1) = pi", [] { return real_atan2(pattern(kPosZero), pattern(kMinusOneP)).bits; },
     kPiP, 0},
    {"atan2(-0, -1) = pi", [] { return real_atan2(pattern(kNegZero), pattern(kMinusOneP)).bits; },
     kPiP, 0},
    {"atan2(1, 0) = pi/2", [] { return real_atan2(pattern(kOneP), pattern(kPosZero)).bits; },
     kHalfPiP, 0},
    {"atan2(-1, -0) = -pi/2",
     [] { return real_atan2(pattern(kMinusOneP), pattern(kNegZero)).bits; }, 0xBFC90FDB, 0},
    {"atan2(0, 0) refused", [] { return real_atan2(pattern(kPosZero), pattern(kPosZero)).bits; }, 0,
     2131},
    {"atan2(-0, subnormal) refused",
     [] { return real_atan2(pattern(kNegZero), pattern(kTiny)).bits; }, 0, 2131},
    {"atan2(1e30, 1e-20) overflows",
     [] { return real_atan2(pattern(k1e30), pattern(k1em20)).bits; }, 0, 2101},
    {"atan2(0, 1) = +0", [] { return real_atan2(pattern(kPosZero), pattern(kOneP)).bits; },
     kPosZero, 0},
    {"atan2(1, 1) = pi/4", [] { return real_atan2(pattern(kOneP), pattern(kOneP)).bits; },
     0x3F490FDB, 0},
    {"atan2(1, -1) = pi - pi/4",
     [] { return real_atan2(pattern(kOneP), pattern(kMinusOneP)).bits; }, 0x4016CBE4, 0},
    {"atan2(-1, -1) = -(pi - pi/4)",
     [] { return real_atan2(pattern(kMinusOneP), pattern(kMinusOneP)).bits; }, 0xC016CBE4, 0},
    {"atan2(1, 2)", [] { return real_atan2(pattern(kOneP), pattern(kTwoP)).bits; }, 0x3EED6338, 0},
    // Real power.
    {"pow(-2, 2) refused", [] { return real_pow(pattern(kMinusTwoP), pattern(kTwoP)).bits; }, 0,
     2133},
    {"pow(-2, 0) = 1", [] { return real_pow(pattern(kMinusTwoP), pattern(kPosZero)).bits; }, kOneP,
     0},
    {"pow(0, 0) = 1", [] { return real_pow(pattern(kPosZero), pattern(kPosZero)).bits; }, kOneP, 0},
    {"pow(0, 2) = +0", [] { return real_pow(pattern(kPosZero), pattern(kTwoP)).bits; }, kPosZero,
     0},
    {"pow(-0, 2) = +0", [] { return real_pow(pattern(kNegZero), pattern(kTwoP)).bits; }, kPosZero,
     0},
    {"pow(0, -1) refused", [] { return real_pow(pattern(kPosZero), pattern(kMinusOneP)).bits; }, 0,
     2134},
    {"pow(10, 2) = 100", [] { return real_pow(pattern(kTenP), pattern(kTwoP)).bits; }, 0x42C80000,
     0},
    {"pow(3, 5) = 243", [] { return real_pow(pattern(kThree), pattern(0x40A00000)).bits; },
     0x43730000, 0},
    {"pow(1.1, 8) by three rounded squarings",
     [] { return real_pow(pattern(0x3F8CCCCD), pattern(0x41000000)).bits; }, 0x40093091, 0},
    {"pow(2, -1) = 0.5", [] { return real_pow(pattern(kTwoP), pattern(kMinusOneP)).bits; },
     0x3F000000, 0},
    {"pow(3, -1) = 1/3", [] { return real_pow(pattern(kThree), pattern(kMinusOneP)).bits; },
     0x3EAAAAAB, 0},
    {"pow(2, 0.5)", [] { return real_pow(pattern(kTwoP), pattern(0x3F000000)).bits; }, 0x3FB504F3,
     0},
    {"pow(10, 38)", [] { return real_pow(pattern(kTenP), pattern(0x42180000)).bits; }, 0x7E967699,
     0},
    {"pow(10, 38.5)", [] { return real_pow(pattern(kTenP), pattern(0x421A0000)).bits; }, 0x7F6DE741,
     0},
    {"pow(10, 39) refused", [] { return real_pow(pattern(kTenP), pattern(0x421C0000)).bits; }, 0,
     2103},
    {"pow(10, -40) = +0", [] { return real_pow(pattern(kTenP), pattern(0xC2200000)).bits; },
     kPosZero, 0},
    {"pow(1e20, 2) overflows", [] { return real_pow(pattern(k1e20), pattern(kTwoP)).bits; }, 0,
     2101},
    // Exponential.
    {"exp(0) = 1", [] { return real_exp(pattern(kPosZero)).bits; }, kOneP, 0},
    {"exp(2^-26) = 1", [] { return real_exp(pattern(0x32800000)).bits; }, kOneP, 0},
    {"exp(-2^-26) = 1", [] { return real_exp(pattern(0xB2800000)).bits; }, kOneP, 0},
    {"exp(1)", [] { return real_exp(pattern(kOneP)).bits; }, 0x402DF854, 0},
    {"exp(88.7228241)", [] { return real_exp(pattern(0x42B17216)).bits; }, 0x7F7FFF04, 0},
    {"exp(next above 88.7228241) refused", [] { return real_exp(pattern(0x42B17217)).bits; }, 0,
     2103},
    {"exp(-87.3365326)", [] { return real_exp(pattern(0xC2AEAC4E)).bits; }, 0x00800066, 0},
    {"exp(next below -87.3365326) = +0", [] { return real_exp(pattern(0xC2AEAC4F)).bits; },
     kPosZero, 0},
    // Sine and cosine.
    {"sin(2^27) refused", [] { return real_sin(pattern(kTwoTo27P)).bits; }, 0, 2102},
    {"sin(-2^27) refused", [] { return real_sin(pattern(0xCD000000)).bits; }, 0, 2102},
    {"cos(2^27) refused", [] { return real_cos(pattern(kTwoTo27P)).bits; }, 0, 2102},
    {"sin(largest below 2^27)", [] { return real_sin(pattern(0x4CFFFFFF)).bits; }, 0xBF072942, 0},
    {"cos(largest below 2^27)", [] { return real_cos(pattern(0x4CFFFFFF)).bits; }, 0xBF59692B, 0},
    {"sin(x) = x below 2^-11", [] { return real_sin(pattern(0xB9FFFFFF)).bits; }, 0xB9FFFFFF, 0},
    {"cos(x) = 1 below 2^-11", [] { return real_cos(pattern(0x39FFFFFF)).bits; }, kOneP, 0},
    {"sin(2^-11) is evaluated", [] { return real_sin(pattern(0x3A000000)).bits; }, 0x39FFFFFF, 0},
    {"cos(2^-11) is evaluated", [] { return real_cos(pattern(0x3A000000)).bits; }, 0x3F7FFFFE, 0},
    {"sin(1)", [] { return real_sin(pattern(kOneP)).bits; }, 0x3F576AA4, 0},
    {"cos(1)", [] { return real_cos(pattern(kOneP)).bits; }, 0x3F0A5140, 0},
    // Complex operations.
    {"|3 + 4i| = 5",
     [] {
       // The parts are real then imaginary. 9 + 16 = 25 and its root 5 is exact, so the row
       // demands 5.0 to the last bit.
       return complex_abs({pattern(kThree), pattern(kFourP)}).bits;
     },
     0x40A00000, 0},
    {"|-3 + 4i| = 5",
     [] {
       // The sign of the real part must not reach the result. Here the imaginary part is the
       // larger in size.
       return complex_abs({pattern(0xC0400000), pattern(kFourP)}).bits;
     },
     0x40A00000, 0},
    {"|4 - 3i| = 5",
     [] {
       // The sizes are the other way round from the row above, with the larger part real and the
       // negative one imaginary, so both orders of magnitude are covered.
       return complex_abs({pattern(kFourP), pattern(0xC0400000)}).bits;
     },
     0x40A00000, 0},
    {"|0| = +0",
     [] {
       // Mixed zero signs must give +0. Since patterns are compared, a result of -0 (0x80000000)
       // would fail the row.
       return complex_abs({pattern(kNegZero), pattern(kPosZero)}).bits;
     },
     kPosZero, 0},
    {"|3e38 + 3e38i| overflows",
     [] {
       // The true modulus is about 4.24e38, so this overflow belongs to the result itself and
       // cannot be avoided by ordering the steps differently.
       return complex_abs({pattern(k3e38), pattern(k3e38)}).bits;
     },
     0, 2101},
    {"|3e38 + 1e30i| = 3e38 (no square of a part)",
     [] {
       // Squaring 3e38 would give 9e76 and overflow, yet a result is expected. The smaller part
       // adds nothing visible: (1e30 / 3e38)^2 is about 1.1e-17, far less than half a unit beside
       // 1.
       return complex_abs({pattern(k3e38), pattern(k1e30)}).bits;
     },
     k3e38, 0},
    {"(1+2i)(3+4i) real part",
     [] {
       // The arguments are the two parts of the first factor, then those of the second. The real
       // part is 1*3 - 2*4 = -5.
       return complex_mul(pattern(kOneP), pattern(kTwoP), pattern(kThree), pattern(kFourP)).re.bits;
     },
     0xC0A00000, 0},
    {"(1+2i)(3+4i) imaginary part",
     [] {
       // The imaginary part is 1*4 + 2*3 = 10, the same pattern as kTenP.
       return complex_mul(pattern(kOneP), pattern(kTwoP), pattern(kThree), pattern(kFourP)).im.bits;
     },
     0x41200000, 0},
    {"(2 + 0i)/(1 + i) real part",
     [] {
       // The divisor comes first in the argument list: 1 + i here, then the dividend 2 + 0i. The
       // quotient is 2(1 - i)/2 = 1 - i. With the pairs swapped it would be 0.5 + 0.5i, so this
       // row also guards the argument order.
       return complex_div(pattern(kOneP), pattern(kOneP), pattern(kTwoP), pattern(kPosZero))
           .re.bits;
     },
     kOneP, 0},
    {"(2 + 0i)/(1 + i) imaginary part",
     [] {
       // The imaginary part of 1 - i is -1. Its sign comes from the conjugate of the divisor.
       return complex_div(pattern(kOneP), pattern(kOneP), pattern(kTwoP), pattern(kPosZero))
           .im.bits;
     },
     kMinusOneP, 0},
    {"(1 + i)/(0 + 0i) is a division by zero",
     [] {
       // The divisor is +0 - 0i, so its squared modulus is zero whatever the signs of the zeros,
       // and the failure is the ordinary division by zero.
       return complex_div(pattern(kPosZero), pattern(kNegZero), pattern(kOneP), pattern(kOneP))
           .re.bits;
     },
     0, 2100},
    {"(1 + i)/(1e30 + 0i) overflows in the square",
     [] {
       // The quotient, 1e-30 in each part, would fit. The failure is expected because the
       // divisor's squared modulus is 1e60, unlike complex_abs, which must not square a large
       // part.
       return complex_div(pattern(k1e30), pattern(kPosZero), pattern(kOneP), pattern(kOneP))
           .re.bits;
     },
     0, 2101},
    {"e^(0 + 0i) real part",
     [] {
       // e^0 * cos 0 is 1 * 1, and exactly 1 is required.
       return complex_exp({pattern(kPosZero), pattern(kPosZero)}).re.bits;
     },
     kOneP, 0},
    {"e^(0 + 0i) imaginary part",
     [] {
       // e^0 * sin 0 must be a zero with its sign bit clear.
       return complex_exp({pattern(kPosZero), pattern(kPosZero)}).im.bits;
     },
     kPosZero, 0},
    {"e^(1 + 1i) real part",
     [] {
       // The value is e * cos 1, about 2.71828 * 0.54030 = 1.46869. It is inexact, so the pattern
       // also fixes how the intermediate results are rounded.
       return complex_exp({pattern(kOneP), pattern(kOneP)}).re.bits;
     },
     0x3FBBFE29, 0},
    {"e^(100 + 0i) refused",
     [] {
       // The real part is 100, above the largest accepted exponent of about 88.72, and the zero
       // angle is harmless, so the range failure 2103 can come only from the exponential.
       return complex_exp({pattern(0x42C80000), pattern(kPosZero)}).re.bits;
     },
     0, 2103},
    {"e^(0 + 2^27 i) refused",
     [] {
       // The real part is 0, for which the exponential gives 1, so the failure must come from the
       // angle, which is at the exclusive limit of sine and cosine.
       return complex_exp({pattern(kPosZero), pattern(kTwoTo27P)}).re.bits;
     },
     0, 2102},
};

TEST(RealEdge, EveryEdgeGivesItsResultOrFailure) {
  for (const EdgeCase& edge : kEdges) {
    // The trace adds the row's text to messages from this iteration. Without it a mismatch in the
    // loop would not say which edge it concerns.
    SCOPED_TRACE(edge.what);
    try {
      // An operation that fails throws here, so the two checks below run only when it returned a
      // result.
      const std::uint32_t got = edge.run();
      // Reaching this line with a nonzero code means that an expected failure did not happen.
      // std::hex affects only the message, so the pattern is printed as in the table.
      EXPECT_EQ(edge.code, 0) << std::hex << "no failure; result 0x" << got;
      // Comparing patterns and not floating values is essential: +0 and -0 are equal as numbers,
      // but here they are different results.
      EXPECT_EQ(got, edge.bits) << std::hex << "got 0x" << got << ", expected 0x" << edge.bits;
    } catch (const RunFailure& failure) {
      // For a row that expects a result, code is 0 and a failure's nonzero code mismatches. The
      // check does not abort the loop, so later edges are still tried. An exception of another
      // type would leave the loop and end the test.
      EXPECT_EQ(code_of(failure), edge.code) << "unexpected failure";
    }
  }
}

// A call that must fail, with both the code and the operation that the failure has to carry. It
// needs no expected result.
struct FailingCall {
  const char* what;
  // It returns nothing because a result is never looked at: returning normally is already an error
  // for these rows.
  void (*run)();
  std::uint16_t code;
  RuntimeOp op;  // the operation the program called
};

// The same code can arise in several operations, so the code alone cannot show where a failure is
// reported. For example, real_pow squaring 1e20 gives 2101 just as real_mul does, but must name
// real_pow. The two square rows of complex_div show opposite ends: 1e-30 squares to zero and gives
// 2100, while 1e30 squares out of range and gives 2101.
const FailingCall kFailingCalls[] = {
    {"real_add", [] { real_add(pattern(kLargest), pattern(kLargest)); }, 2101, RuntimeOp::real_add},
    {"real_sub", [] { real_sub(pattern(kLargest), pattern(0xFF7FFFFF)); }, 2101,
     RuntimeOp::real_sub},
    {"real_mul", [] { real_mul(pattern(k1e38), pattern(kTenP)); }, 2101, RuntimeOp::real_mul},
    {"real_div", [] { real_div(pattern(kOneP), pattern(kPosZero)); }, 2100, RuntimeOp::real_div},
    {"real_compare", [] { real_compare(pattern(0x7F800000), pattern(kOneP)); }, 2136,
     RuntimeOp::real_compare},
    {"real_to_integer", [] { real_to_integer(pattern(0x4F1502F9)); }, 2101,
     RuntimeOp::real_to_integer},
    {"real_sqrt", [] { real_sqrt(pattern(kMinusOneP)); }, 2104, RuntimeOp::real_sqrt},
    {"real_log10", [] { real_log10(pattern(kPosZero)); }, 2105, RuntimeOp::real_log10},
    {"real_atan2 zero", [] { real_atan2(pattern(kPosZero), pattern(kPosZero)); }, 2131,
     RuntimeOp::real_atan2},
    {"real_atan2 quotient", [] { real_atan2(pattern(k1e30), pattern(k1em20)); }, 2101,
     RuntimeOp::real_atan2},
    {"real_pow squaring", [] { real_pow(pattern(k1e20), pattern(kTwoP)); }, 2101,
     RuntimeOp::real_pow},
    {"real_pow range", [] { real_pow(pattern(kTenP), pattern(0x421C0000)); }, 2103,
     RuntimeOp::real_pow},
    {"real_pow zero base", [] { real_pow(pattern(kPosZero), pattern(kMinusTwoP)); }, 2134,
     RuntimeOp::real_pow},
    {"real_exp", [] { real_exp(pattern(0x42C80000)); }, 2103, RuntimeOp::real_exp},
    {"real_sin", [] { real_sin(pattern(kTwoTo27P)); }, 2102, RuntimeOp::real_sin},
    {"real_cos", [] { real_cos(pattern(kTwoTo27P)); }, 2102, RuntimeOp::real_cos},
    {"complex_abs",
     [] {
       // The overflow of about 4.24e38 must be reported as complex_abs, whichever real operation
       // inside it detects it.
       complex_abs({pattern(k3e38), pattern(k3e38)});
     },
     2101, RuntimeOp::complex_abs},
    {"complex_mul",
     [] { complex_mul(pattern(k1e30), pattern(kPosZero), pattern(k1e30), pattern(kPosZero)); },
     2101, RuntimeOp::complex_mul},
    {"complex_div zero divisor",
     [] { complex_div(pattern(kPosZero), pattern(kPosZero), pattern(kOneP), pattern(kOneP)); },
     2100, RuntimeOp::complex_div},
    {"complex_div square underflows to zero",
     [] { complex_div(pattern(k1em30), pattern(kPosZero), pattern(kOneP), pattern(kOneP)); }, 2100,
     RuntimeOp::complex_div},
    {"complex_div square overflows",
     [] { complex_div(pattern(k1e30), pattern(kPosZero), pattern(kOneP), pattern(kOneP)); }, 2101,
     RuntimeOp::complex_div},
    {"complex_exp range",
     [] {
       // e^100 is about 2.7e43. The code 2103 is the one real_exp gives for the same argument, so
       // only the operation tells the two apart.
       complex_exp({pattern(0x42C80000), pattern(kPosZero)});
     },
     2103, RuntimeOp::complex_exp},
    {"complex_exp angle",
     [] {
       // The code 2102 is shared with real_sin and real_cos, and the location must name neither of
       // them.
       complex_exp({pattern(kPosZero), pattern(kTwoTo27P)});
     },
     2102, RuntimeOp::complex_exp},
};

// A failure inside a composite operation is reported against the operation
// the program called, not the one inside it that failed.
TEST(RealEdge, FailuresNameTheCalledOperation) {
  for (const FailingCall& call : kFailingCalls) {
    SCOPED_TRACE(call.what);
    // A call that returns normally never enters the handler, so none of the checks there would run
    // and the row would pass unnoticed. This flag closes that gap.
    bool failed = false;
    try {
      call.run();
    } catch (const RunFailure& failure) {
      // This records only that a failure arrived. A wrong code or operation is reported by its own
      // check below.
      failed = true;
      EXPECT_EQ(code_of(failure), call.code);
      // The location holds the operation as a number, so the enumerator is cast to the same 16-bit
      // type for the comparison.
      EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(call.op));
    }
    // This check is not fatal either, so one call that fails to throw does not hide the rows after
    // it.
    EXPECT_TRUE(failed);
  }
}

}  // namespace
}  // namespace nf
