// An independent reference of F editing, for differential tests and fuzzing.
//
// It shares no code with the program's editor: the exact decimal expansion of
// a single-precision pattern is computed with a growable base-10^9 integer
// (the value times 10^k, then halved k times), and the two roundings and the
// field text are built on plain strings.
#pragma once

#include <cstdint>
#include <string>

namespace nf::testing {

// The exact decimal expansion of a pattern with exponent field 1 to 254:
// value = 0.digits times 10^exponent, digits without leading or trailing
// zeros. A pattern with exponent field 0 is zero: digits "0", exponent 0.
struct ExactDecimal {
  std::string digits;
  int exponent = 0;
  bool negative = false;
  bool zero = false;
};
ExactDecimal exact_decimal(std::uint32_t bits);

// The Fw.d field of the pattern: the expansion rounded to 16 significant
// digits, then to min(d + exponent, 7) digits, both with halves away from
// zero; asterisks when the text does not fit.
std::string oracle_fixed_field(const ExactDecimal& value, int width, int decimals);
std::string oracle_fixed_field(std::uint32_t bits, int width, int decimals);

}  // namespace nf::testing
