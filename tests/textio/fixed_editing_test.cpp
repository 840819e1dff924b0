// F and I field editing: the field tables, the decimal digits of a value, and
// a differential test of edit_fixed against the independent decimal oracle.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/decimal_oracle.h"
#include "support/sanitizer.h"
#include "textio/format.h"

namespace {

constexpr bool kSanitized = NF_UNDER_SANITIZER != 0;

std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

std::string fixed_field(std::uint32_t bits, int width, int decimals) {
  char out[256];
  nf::edit_fixed(nf::Real::from_bits(bits), width, decimals, out);
  return std::string(out, static_cast<std::size_t>(width));
}

std::string integer_field(std::int32_t value, int width) {
  char out[256];
  nf::edit_integer(value, width, out);
  return std::string(out, static_cast<std::size_t>(width));
}

struct FixedCase {
  float value;
  int width;
  int decimals;
  const char* field;
};

// The stored value of each decimal is the nearest single-precision value.
const FixedCase kFixedCases[] = {
    {0.5f, 5, 3, " .500"},
    {1.0f, 5, 3, "1.000"},
    {0.9995f, 5, 3, " .999"},  // stored 0.99949997..., below the half
    {10.0f, 5, 3, "*****"},
    {-0.5f, 5, 3, "-.500"},
    {-1.0f, 5, 3, "*****"},
    {0.0f, 6, 2, "   .00"},
    {-0.25f, 6, 2, "  -.25"},
    {0.125f, 6, 2, "   .13"},   // an exact half goes away from zero
    {-0.004f, 6, 2, "   .00"},  // rounds to zero: no sign
    {0.995f, 6, 2, "  1.00"},   // stored above the half
    {99.995f, 6, 2, "100.00"},
    {1234.5f, 6, 2, "******"},
    {2.675f, 5, 2, " 2.67"},  // stored below the half
    {123.456f, 7, 2, " 123.46"},
    {-359.99f, 7, 2, "-359.99"},
    {0.00004f, 8, 4, "   .0000"},
    {0.05f, 5, 3, " .050"},
    {12345.67f, 9, 3, "12345.670"},  // seven significant digits at most
    // Further cases of the same rules.
    {-0.0f, 6, 2, "   .00"},    // negative zero shows no sign
    {-0.125f, 6, 2, "  -.13"},  // halves away from zero, also negative
    {0.006f, 5, 2, "  .01"},    // rounding at no kept digit gives 1
    {0.004f, 5, 2, "  .00"},    // N = 0, first digit below 5
    {0.0004f, 5, 2, "  .00"},   // N < 0: zero
    {9.9995f, 5, 3, "*****"},   // stored above the half: 10.000 is too wide
    {9.9994f, 5, 3, "9.999"},
    {1234567.0f, 9, 1, "1234567.0"},   // exactly seven digits
    {12345678.0f, 9, 0, "12345680."},  // the eighth digit prints 0
    {16777216.0f, 10, 1, "16777220.0"},
    {0.5f, 2, 0, "1."},  // F2.0: 0.5 rounds up to 1
    {0.25f, 1, 0, "."},  // zero without digits: the point alone
    {3.0e38f, 8, 2, "********"},
    {1.0e-30f, 8, 4, "   .0000"},
};

TEST(FixedField, TableOfFields) {
  for (const FixedCase& c : kFixedCases) {
    const std::uint32_t bits = bits_of(c.value);
    SCOPED_TRACE(testing::Message() << "value " << c.value << " bits 0x" << std::hex << bits
                                    << std::dec << " F" << c.width << "." << c.decimals);
    EXPECT_EQ(fixed_field(bits, c.width, c.decimals), c.field);
    // The oracle agrees with every row, so a disagreement in the differential
    // test points at the editor.
    EXPECT_EQ(nf::testing::oracle_fixed_field(bits, c.width, c.decimals), c.field);
  }
}

TEST(FixedField, SubnormalPatternsAreZero) {
  for (const std::uint32_t bits : {0x00000001u, 0x007FFFFFu, 0x80000001u, 0x80400000u}) {
    EXPECT_EQ(fixed_field(bits, 6, 2), "   .00") << std::hex << bits;
  }
}

TEST(IntegerField, TableOfFields) {
  struct IntegerCase {
    std::int32_t value;
    int width;
    const char* field;
  };
  const IntegerCase cases[] = {
      {3, 1, "3"},
      {0, 1, "0"},
      {-3, 1, "*"},
      {12, 1, "*"},
      {9, 1, "9"},
      {-3, 2, "-3"},
      {-3, 4, "  -3"},
      {12345, 5, "12345"},
      {12345, 4, "****"},
      {2147483647, 10, "2147483647"},
      {-2147483647 - 1, 11, "-2147483648"},
      {-2147483647 - 1, 10, "**********"},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(integer_field(c.value, c.width), c.field) << c.value << " I" << c.width;
  }
}

TEST(DecimalDigits, ExactExpansionRoundedToSixteenDigits) {
  struct DigitsCase {
    std::uint32_t bits;
    const char* digits;
    int exponent;
    bool negative;
  };
  const DigitsCase cases[] = {
      {0x3F800000u, "1", 1, false},                 // 1
      {0x3F000000u, "5", 0, false},                 // 0.5
      {0xBE000000u, "125", 0, true},                // -0.125
      {0x3D800000u, "625", -1, false},              // 0.0625
      {0x3DCCCCCDu, "1000000014901161", 0, false},  // 0.1f = 0.10000000149011611938...
      // 512 + 2^-14 = 512.00006103515625: seventeen digits, the last an exact
      // half, which goes away from zero.
      {0x44000001u, "5120000610351563", 3, false},
      // The largest value, 340282346638528859811704183484516925440.
      {0x7F7FFFFFu, "3402823466385289", 39, false},
      // The smallest normal value, 1.17549435082228750797e-38.
      {0x00800000u, "1175494350822288", -37, false},
      {0x00000000u, "0", 0, false},
      {0x80000000u, "0", 0, false},  // negative zero: no sign
      {0x00000010u, "0", 0, false},  // subnormal: zero
  };
  for (const DigitsCase& c : cases) {
    const nf::DecimalDigits d = nf::decimal_digits(nf::Real::from_bits(c.bits));
    EXPECT_EQ(std::string(d.digits, static_cast<std::size_t>(d.count)), c.digits)
        << std::hex << c.bits;
    EXPECT_EQ(d.exponent, c.exponent) << std::hex << c.bits;
    EXPECT_EQ(d.negative, c.negative) << std::hex << c.bits;
  }
}

TEST(DecimalOracle, ExactExpansionOfKnownValues) {
  const nf::testing::ExactDecimal tenth = nf::testing::exact_decimal(0x3DCCCCCDu);
  EXPECT_EQ(tenth.digits, "100000001490116119384765625");
  EXPECT_EQ(tenth.exponent, 0);
  const nf::testing::ExactDecimal smallest = nf::testing::exact_decimal(0x00800000u);
  EXPECT_EQ(smallest.digits.size(), 89u);  // 2^-126 has 126 decimals, 37 of them leading zeros
  EXPECT_EQ(smallest.digits.substr(0, 20), "11754943508222875079");
  EXPECT_EQ(smallest.exponent, -37);
  const nf::testing::ExactDecimal largest = nf::testing::exact_decimal(0x7F7FFFFFu);
  EXPECT_EQ(largest.digits, "34028234663852885981170418348451692544");
  EXPECT_EQ(largest.exponent, 39);
}

TEST(DecimalOracle, NegativeControlTiesToEvenWouldBeCaught) {
  // A value with an exact half in the shown place: an editor rounding halves
  // to even (as printf does) would show .12 and .62; the oracle demands .13
  // and .63, so such a fault cannot pass the differential test.
  char printed[32];
  std::snprintf(printed, sizeof printed, "%6.2f", 0.125);
  EXPECT_EQ(std::string(printed), "  0.12");
  EXPECT_EQ(nf::testing::oracle_fixed_field(bits_of(0.125f), 6, 2), "   .13");
  EXPECT_EQ(nf::testing::oracle_fixed_field(bits_of(0.625f), 6, 2), "   .63");
  EXPECT_NE(nf::testing::oracle_fixed_field(bits_of(0.625f), 6, 2), "   .62");
}

struct Field {
  int width;
  int decimals;
};
constexpr Field kFields[] = {{5, 3}, {7, 2}, {5, 2}, {9, 3}, {6, 2}, {8, 3}, {8, 4}};

// Patterns next to a double target: the nearest single-precision value and
// its neighbours up to three steps away on both sides.
void add_around(std::vector<std::uint32_t>& values, double target) {
  const float nearest = static_cast<float>(target);
  if (!std::isfinite(nearest) || nearest == 0.0f) {
    return;
  }
  const std::uint32_t bits = bits_of(nearest);
  for (std::uint32_t step = 0; step <= 3; ++step) {
    values.push_back(bits + step);
    values.push_back(bits - step);
  }
}

std::vector<std::uint32_t> differential_values(std::size_t count) {
  std::mt19937_64 random(20240607);
  std::vector<std::uint32_t> values;
  values.reserve(count + 64);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  std::uniform_int_distribution<std::uint32_t> fraction(0, 0x7FFFFF);
  std::uniform_int_distribution<std::uint32_t> field_range(107, 154);  // 2^-20 .. 2^27
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> field_choice(0, 6);
  std::uniform_int_distribution<std::uint32_t> small(1, 65535);
  std::uniform_int_distribution<int> halving(1, 20);
  std::uniform_int_distribution<int> seven_digit(1000000, 9999999);
  std::uniform_int_distribution<int> place(-12, 3);
  while (values.size() < count) {
    const std::uint32_t sign = (any_bits(random) & 1u) << 31;
    switch (kind(random)) {
      case 0:  // any pattern: every exponent, zeros and subnormals included
        values.push_back(any_bits(random));
        break;
      case 1:  // magnitudes the fields can show
        values.push_back(sign | (field_range(random) << 23) | fraction(random));
        break;
      case 2: {  // exact binary fractions: their expansions end in 5
        const double v = std::ldexp(static_cast<double>(small(random)), -halving(random));
        values.push_back(sign | bits_of(static_cast<float>(v)));
        break;
      }
      case 3: {  // a rounding boundary of a field: k + 1/2 in its last place
        const Field f = kFields[field_choice(random)];
        const double unit = std::pow(10.0, -f.decimals);
        const double k = std::floor(std::ldexp(1.0, halving(random)) *
                                    std::uniform_real_distribution<double>(0, 1)(random));
        add_around(values, (k + 0.5) * unit * (sign ? -1 : 1));
        break;
      }
      case 4: {  // a boundary of the seven-digit limit: 7 digits and a half
        const double v = (seven_digit(random) + 0.5) * std::pow(10.0, place(random));
        add_around(values, sign ? -v : v);
        break;
      }
      default: {  // where a field becomes too wide, and where a value rounds to 0
        const Field f = kFields[field_choice(random)];
        const double unit = std::pow(10.0, -f.decimals);
        add_around(values, std::pow(10.0, f.width - f.decimals - 1) - unit / 2);
        add_around(values, -(std::pow(10.0, f.width - f.decimals - 2) - unit / 2));
        add_around(values, (sign ? -1 : 1) * unit / 2);
        break;
      }
    }
  }
  // Exact halves named by hand.
  for (const float v : {0.125f, 0.0625f, 0.375f, 0.25f, 2.5e-1f, 0.03125f, 1.0625f, 0.00390625f,
                        2.5f, 12.5f, 0.5f}) {
    values.push_back(bits_of(v));
    values.push_back(bits_of(-v));
  }
  return values;
}

// The oracle's expansion rounded to 16 significant digits as decimal_digits
// rounds it (the first dropped digit 5 to 9 rounds up), trailing zeros
// dropped: "digits" and the exponent of 0.digits.
std::pair<std::string, int> oracle_sixteen_digits(const nf::testing::ExactDecimal& exact) {
  if (exact.zero) return {"0", 0};
  std::string digits = exact.digits;
  int exponent = exact.exponent;
  if (digits.size() > 16) {
    const bool up = digits[16] >= '5';
    digits.resize(16);
    if (up) {
      int i = 15;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
        digits[static_cast<std::size_t>(i--)] = '0';
      if (i < 0) {
        digits.resize(1);
        digits[0] = '1';
        ++exponent;
      } else {
        ++digits[static_cast<std::size_t>(i)];
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, exponent};
}

// The number of differential values: NOISEFIT_DIFFERENTIAL_VALUES when set
// (for a longer run by hand), else the default.
std::size_t differential_count(std::size_t fallback) {
  const char* given = std::getenv("NOISEFIT_DIFFERENTIAL_VALUES");
  if (given == nullptr || *given == '\0') return fallback;
  return static_cast<std::size_t>(std::strtoull(given, nullptr, 10));
}

TEST(FixedField, AgreesWithDecimalOracle) {
  const std::size_t count = differential_count(kSanitized ? 100000 : 1000000);
  const std::vector<std::uint32_t> values = differential_values(count);
  const auto start = std::chrono::steady_clock::now();
  std::size_t compared = 0;
  int mismatches = 0;
  for (const std::uint32_t bits : values) {
    const nf::testing::ExactDecimal exact = nf::testing::exact_decimal(bits);
    // The 16 digits every field is rounded from (the short expansions come
    // from 64- or 128-bit integers, the long ones from limbs).
    const nf::DecimalDigits d = nf::decimal_digits(nf::Real::from_bits(bits));
    const auto [digits, exponent] = oracle_sixteen_digits(exact);
    if ((std::string(d.digits, static_cast<std::size_t>(d.count)) != digits ||
         d.exponent != exponent) &&
        ++mismatches <= 10) {
      ADD_FAILURE() << "bits 0x" << std::hex << bits << std::dec << ": digits "
                    << std::string(d.digits, static_cast<std::size_t>(d.count)) << " E"
                    << d.exponent << ", oracle " << digits << " E" << exponent;
    }
    for (const Field f : kFields) {
      const std::string expected = nf::testing::oracle_fixed_field(exact, f.width, f.decimals);
      const std::string actual = fixed_field(bits, f.width, f.decimals);
      ++compared;
      if (actual != expected && ++mismatches <= 10) {
        ADD_FAILURE() << "bits 0x" << std::hex << bits << std::dec << " ("
                      << std::bit_cast<float>(bits) << ") F" << f.width << "." << f.decimals
                      << ": edited \"" << actual << "\", oracle \"" << expected << "\"";
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(mismatches, 0);
  EXPECT_GE(values.size(), count);
  std::printf("compared %zu fields of %zu values in %.2f s\n", compared, values.size(), seconds);
}

}  // namespace
