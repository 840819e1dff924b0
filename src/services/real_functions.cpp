// The elementary functions of reals: common logarithm, two-argument arc
// tangent, real power, exponential, sine and cosine.
//
// Each evaluates its core in double precision from the exact value of the
// argument and rounds once to a real (to nearest, ties to even, +0 below the
// normal range); the edge rules and refused arguments are decided on the
// reals themselves, before any evaluation.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "services/failure.h"
#include "services/real.h"
#include "services/real_double.h"
#include "services/real_round.h"

namespace nf {
namespace {

constexpr Real kLog10OfE = Real::from_bits(0x3EDE5BD9);     // 0.434294492
constexpr Real kPi = Real::from_bits(0x40490FDB);           // 3.14159274
constexpr Real kHalfPi = Real::from_bits(0x3FC90FDB);       // 1.57079637
constexpr Real kExpLargest = Real::from_bits(0x42B17216);   // 88.7228241
constexpr Real kExpSmallest = Real::from_bits(0xC2AEAC4E);  // -87.3365326
constexpr Real kMinusOne = Real::from_bits(0xBF800000);     // -1.0
constexpr std::uint32_t kTwoToMinus25 = 0x33000000u;        // |x| below: exp(x) = 1
constexpr std::uint32_t kTwoToMinus11 = 0x3A000000u;        // |x| below: sin x = x
constexpr std::uint32_t kTwoTo27 = 0x4D000000u;             // sin, cos refuse from here

// A double rounded once to a real; beyond the largest magnitude it is the
// failure code of op.
Real to_real(double value, FailureCode code, RuntimeOp op) {
  Real out;
  if (!real_from_double(value, out)) raise_arith_failure(code, op);
  return out;
}

// e^t for a double exponent with the program's range rules: above the
// largest exponent failure 2103 of op, below the smallest +0.
Real exp_of(double t, RuntimeOp op) {
  if (t > real_to_double(kExpLargest)) raise_arith_failure(FailureCode::exp_range, op);
  if (t < real_to_double(kExpSmallest)) return Real::from_bits(0);
  return to_real(std::exp(t), FailureCode::exp_range, op);
}

// ln 10, the value std::log gives for 10: 2.302585092994046.
constexpr double kLogOfTen = std::bit_cast<double>(0x40026BB1BBB55516ull);

// ln x of a power's base. The base 10 of every noise-figure conversion
// takes its logarithm from a table of one.
double log_of_base(Real x) {
  return x.bits == kTen.bits ? kLogOfTen : std::log(real_to_double(x));
}

}  // namespace

Real real_log10(Real x) {
  if (x.is_zero() || x.sign() != 0)
    raise_arith_failure(FailureCode::ln_of_non_positive, RuntimeOp::real_log10);
  const Real ln =
      to_real(std::log(real_to_double(x)), FailureCode::real_overflow, RuntimeOp::real_log10);
  return real_mul(ln, kLog10OfE, RuntimeOp::real_log10);
}

Real real_atan2(Real y, Real x) {
  if (y.is_zero()) y = Real::from_bits(0);  // the sign of a zero y is dropped
  const std::uint32_t sign_y = y.bits & 0x80000000u;
  if (x.is_zero()) {
    if (y.is_zero()) raise_arith_failure(FailureCode::arctan_zero, RuntimeOp::real_atan2);
    return Real::from_bits(kHalfPi.bits | sign_y);
  }
  const Real q = real_div(y, x, RuntimeOp::real_atan2);
  Real a = to_real(std::atan(std::fabs(real_to_double(q))), FailureCode::real_overflow,
                   RuntimeOp::real_atan2);
  if (x.sign() != 0) a = real_sub(kPi, a, RuntimeOp::real_atan2);
  return Real::from_bits(a.bits | sign_y);
}

Real real_pow(Real x, Real y) {
  if (y.is_zero()) return kOne;
  if (x.sign() != 0 && !x.is_zero())
    raise_arith_failure(FailureCode::negative_to_real_power, RuntimeOp::real_pow);
  if (x.is_zero()) {
    if (y.sign() != 0)
      raise_arith_failure(FailureCode::zero_to_negative_power, RuntimeOp::real_pow);
    return Real::from_bits(0);
  }
  // An integral power 1 to 8: repeated squaring over the bits of the power,
  // lowest bit first, each product rounded.
  if (y.sign() == 0 && y.bits >= kOne.bits && y.bits <= 0x41000000u &&
      real_trunc(y).bits == y.bits) {
    // The square, the power of every squared modulus: the loop's product
    // 1 * (x * x) is x * x itself.
    if (y.bits == kTwo.bits) {
      return real_mul(x, x, RuntimeOp::real_pow);
    }
    // y is an integer from 1 to 8 here: its conversion cannot fail.
    std::int32_t n = real_to_integer(y);
    Real r = kOne;
    Real b = x;
    for (;;) {
      if ((n & 1) != 0) r = real_mul(r, b, RuntimeOp::real_pow);
      n >>= 1;
      if (n == 0) break;
      b = real_mul(b, b, RuntimeOp::real_pow);
    }
    return r;
  }
  if (y.bits == kMinusOne.bits) {
    return real_div(kOne, x, RuntimeOp::real_pow);
  }
  return exp_of(real_to_double(y) * log_of_base(x), RuntimeOp::real_pow);
}

Real real_exp(Real x, RuntimeOp op) {
  if ((x.bits & 0x7FFFFFFFu) < kTwoToMinus25) return kOne;
  return exp_of(real_to_double(x), op);
}

Real real_sin(Real x, RuntimeOp op) {
  const std::uint32_t magnitude = x.bits & 0x7FFFFFFFu;
  if (magnitude < kTwoToMinus11) return x.is_zero() ? Real::from_bits(x.bits & 0x80000000u) : x;
  if (magnitude >= kTwoTo27) raise_arith_failure(FailureCode::sin_cos_range, op);
  return to_real(std::sin(real_to_double(x)), FailureCode::real_overflow, op);
}

Real real_cos(Real x, RuntimeOp op) {
  const std::uint32_t magnitude = x.bits & 0x7FFFFFFFu;
  if (magnitude < kTwoToMinus11) return kOne;
  if (magnitude >= kTwoTo27) raise_arith_failure(FailureCode::sin_cos_range, op);
  return to_real(std::cos(real_to_double(x)), FailureCode::real_overflow, op);
}

Real real_exp(Real x) {
  return real_exp(x, RuntimeOp::real_exp);
}

Real real_sin(Real x) {
  return real_sin(x, RuntimeOp::real_sin);
}

Real real_cos(Real x) {
  return real_cos(x, RuntimeOp::real_cos);
}

}  // namespace nf
