// The elementary functions of reals: common logarithm, two-argument arc
// tangent, real power, exponential, sine and cosine.
//
// Each evaluates its core in double precision from the exact value of the
// argument and rounds once to a real (to nearest, ties to even, +0 below the
// normal range); the edge rules and refused arguments are decided on the
// reals themselves, before any evaluation.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "services/failure.h"
#include "services/real.h"
#include "services/real_round.h"

namespace nf {
namespace {

constexpr std::uint16_t kSinCosRange = 2102;    // "SIN or COS argument range"
constexpr std::uint16_t kExpRange = 2103;       // "EXP argument range"
constexpr std::uint16_t kLnNonPositive = 2105;  // "LN of non-positive argument"
constexpr std::uint16_t kArctanZero = 2131;     // "ARCTAN argument zero"
constexpr std::uint16_t kNegativePower = 2133;  // "negative REAL to REAL power"
constexpr std::uint16_t kZeroNegPower = 2134;   // "REAL zero to negative power"

constexpr Real kLog10OfE = Real::from_bits(0x3EDE5BD9);     // 0.434294492
constexpr Real kPi = Real::from_bits(0x40490FDB);           // 3.14159274
constexpr Real kHalfPi = Real::from_bits(0x3FC90FDB);       // 1.57079637
constexpr Real kExpLargest = Real::from_bits(0x42B17216);   // 88.7228241
constexpr Real kExpSmallest = Real::from_bits(0xC2AEAC4E);  // -87.3365326
constexpr Real kMinusOne = Real::from_bits(0xBF800000);     // -1.0
constexpr std::uint32_t kTwoToMinus25 = 0x33000000u;        // |x| below: exp(x) = 1
constexpr std::uint32_t kTwoToMinus11 = 0x3A000000u;        // |x| below: sin x = x
constexpr std::uint32_t kTwoTo27 = 0x4D000000u;             // sin, cos refuse from here

// The exact value of a real as a double (zeros and subnormals give 0).
double to_double(Real x) {
  const std::uint32_t exp = x.exponent_field();
  if (exp == 0) return 0.0;
  const std::uint64_t bits = (static_cast<std::uint64_t>(x.sign()) << 63) |
                             (static_cast<std::uint64_t>(exp - 127 + 1023) << 52) |
                             (static_cast<std::uint64_t>(x.fraction_field()) << 29);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A double rounded once to a real; beyond the largest magnitude it is the
// failure code of op.
Real to_real(double value, std::uint16_t code, RuntimeOp op) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::int32_t exp = static_cast<std::int32_t>((bits >> 52) & 0x7FFu);
  if (exp == 0) return Real::from_bits(0);
  const std::uint64_t significand = (bits & 0xFFFFFFFFFFFFFull) | (std::uint64_t{1} << 52);
  // The rounding form: leading one at bit 30, the rest sticky.
  const std::uint32_t sig = static_cast<std::uint32_t>(significand >> 22) |
                            static_cast<std::uint32_t>((significand & 0x3FFFFFu) != 0);
  std::uint32_t out;
  if (!round_pack_checked(static_cast<std::uint32_t>(bits >> 63), exp - 1023 + 126, sig, out))
    report_arith_failure(code, op);
  return Real::from_bits(out);
}

// e^t for a double exponent with the program's range rules: above the
// largest exponent failure 2103 of op, below the smallest +0.
Real exp_of(double t, RuntimeOp op) {
  if (t > to_double(kExpLargest)) report_arith_failure(kExpRange, op);
  if (t < to_double(kExpSmallest)) return Real::from_bits(0);
  return to_real(std::exp(t), kExpRange, op);
}

// ln x of a power's base. The base 10 of every noise-figure conversion
// takes its logarithm from a table of one: the value std::log gives for it.
double log_of_base(Real x) {
  static const double log_of_ten = std::log(to_double(kTen));
  return x.bits == kTen.bits ? log_of_ten : std::log(to_double(x));
}

}  // namespace

Real real_log10(Real x) {
  if (x.is_zero() || x.sign() != 0) report_arith_failure(kLnNonPositive, RuntimeOp::real_log10);
  const Real ln = to_real(std::log(to_double(x)), kRealOverflow, RuntimeOp::real_log10);
  return as_operation(RuntimeOp::real_log10, [&] { return real_mul(ln, kLog10OfE); });
}

Real real_atan2(Real y, Real x) {
  if (y.is_zero()) y = Real::from_bits(0);  // the sign of a zero y is dropped
  const std::uint32_t sign_y = y.bits & 0x80000000u;
  if (x.is_zero()) {
    if (y.is_zero()) report_arith_failure(kArctanZero, RuntimeOp::real_atan2);
    return Real::from_bits(kHalfPi.bits | sign_y);
  }
  return as_operation(RuntimeOp::real_atan2, [&] {
    const Real q = real_div(y, x);
    Real a = to_real(std::atan(std::fabs(to_double(q))), kRealOverflow, RuntimeOp::real_atan2);
    if (x.sign() != 0) a = real_sub(kPi, a);
    return Real::from_bits(a.bits | sign_y);
  });
}

Real real_pow(Real x, Real y) {
  if (y.is_zero()) return kOne;
  if (x.sign() != 0 && !x.is_zero()) report_arith_failure(kNegativePower, RuntimeOp::real_pow);
  if (x.is_zero()) {
    if (y.sign() != 0) report_arith_failure(kZeroNegPower, RuntimeOp::real_pow);
    return Real::from_bits(0);
  }
  // An integral power 1 to 8: repeated squaring over the bits of the power,
  // lowest bit first, each product rounded.
  if (y.sign() == 0 && y.bits >= kOne.bits && y.bits <= 0x41000000u &&
      real_trunc(y).bits == y.bits) {
    // The square, the power of every squared modulus: the loop's product
    // 1 * (x * x) is x * x itself.
    if (y.bits == kTwo.bits) {
      return as_operation(RuntimeOp::real_pow, [&] { return real_mul(x, x); });
    }
    return as_operation(RuntimeOp::real_pow, [&] {
      std::int32_t n = real_to_integer(y);
      Real r = kOne;
      Real b = x;
      for (;;) {
        if ((n & 1) != 0) r = real_mul(r, b);
        n >>= 1;
        if (n == 0) break;
        b = real_mul(b, b);
      }
      return r;
    });
  }
  if (y.bits == kMinusOne.bits) {
    return as_operation(RuntimeOp::real_pow, [&] { return real_div(kOne, x); });
  }
  return exp_of(to_double(y) * log_of_base(x), RuntimeOp::real_pow);
}

Real real_exp(Real x) {
  if ((x.bits & 0x7FFFFFFFu) < kTwoToMinus25) return kOne;
  return exp_of(to_double(x), RuntimeOp::real_exp);
}

Real real_sin(Real x) {
  const std::uint32_t magnitude = x.bits & 0x7FFFFFFFu;
  if (magnitude < kTwoToMinus11) return x.is_zero() ? Real::from_bits(x.bits & 0x80000000u) : x;
  if (magnitude >= kTwoTo27) report_arith_failure(kSinCosRange, RuntimeOp::real_sin);
  return to_real(std::sin(to_double(x)), kRealOverflow, RuntimeOp::real_sin);
}

Real real_cos(Real x) {
  const std::uint32_t magnitude = x.bits & 0x7FFFFFFFu;
  if (magnitude < kTwoToMinus11) return kOne;
  if (magnitude >= kTwoTo27) report_arith_failure(kSinCosRange, RuntimeOp::real_cos);
  return to_real(std::cos(to_double(x)), kRealOverflow, RuntimeOp::real_cos);
}

}  // namespace nf
