// decimal_value against the C library's strtod, bit for bit: a table of
// texts at the edges of the exact conversion, then random texts of every
// shape the free-form input hands over.
#include "textio/decimal_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Comparing bits tells -0.0 from 0.0, which == would call equal.
std::uint64_t bits_of(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

void expect_as_strtod(const std::string& text) {
  EXPECT_EQ(bits_of(nf::decimal_value(text.c_str())), bits_of(std::strtod(text.c_str(), nullptr)))
      << text;
}

TEST(DecimalValue, EdgesOfTheExactConversion) {
  // Some texts have a result worth knowing. 1e22 is the largest power of ten a double holds
  // exactly, and 1e23 is already rounded. 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and goes to the even one, 9007199254740992. 2.4703282292062327e-324 lies just under
  // half the smallest subnormal and gives 0, while 1e309 overflows to infinity.
  const char* const texts[] = {
      "0",
      "-0",
      "+0",
      "0.000",
      "-0.0e5",
      "1",
      "2.05",
      "0.537",
      "-60",
      "180.00",
      "3.14159",
      "0.1",
      "0.3",
      "1.5e-3",
      "1.5e-22",
      "15e-23",
      "1e22",
      "1e23",
      "9.999999999999999e22",
      "9007199254740992",
      "9007199254740993",
      "9007199254740993e-10",
      "1234567890123456789",
      "12345678901234567890",
      "0.00000000000000000000000123",
      "000000000000000000000001.5",
      "1.00000000000000000000000000001",
      "4.9e-324",
      "2.4703282292062327e-324",
      "1e-400",
      "3.4028234663852886e38",
      "3.4028235677973366e38",
      "1e39",
      "1e309",
      "123.456e-2",
      "5e-1",
      ".5",
      "5.",
      "-.25e+2",
      "1e+0",
      "7e00000000000000000000000000003",
  };
  for (const char* text : texts) expect_as_strtod(text);
}

TEST(DecimalValue, RandomTextsAgreeWithStrtod) {
  // The fixed seed, with plain remainders in place of library distributions, gives the same texts
  // on every run, so a failing text can be reproduced.
  std::mt19937_64 generator(20261223);
  auto below = [&](int n) { return static_cast<int>(generator() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 400000; ++round) {
    std::string text;
    if (below(3) == 0) text += below(2) == 0 ? '-' : '+';
    // About one text in four may have up to 25 digits, more than a 64-bit integer can hold; the
    // others have at most 10.
    const int digit_count = 1 + below(below(4) == 0 ? 25 : 10);
    // For 3 digits this gives -1 to 3: 0 puts the point before the first digit, and 3 puts it
    // after the last, which the loop never reaches and the line below it adds.
    const int point_at = below(digit_count + 2) - 1;  // -1: no point
    for (int i = 0; i < digit_count; ++i) {
      if (i == point_at) text += '.';
      // Some leading zeros, otherwise any digit.
      text += static_cast<char>('0' + (i < 2 && below(4) == 0 ? 0 : below(10)));
    }
    if (point_at == digit_count) text += '.';
    if (below(2) == 0) {
      text += 'e';
      if (below(2) == 0) text += below(2) == 0 ? '-' : '+';
      // One exponent in five is drawn from 0 to 399, enough to overflow or to vanish to zero; the
      // others stay below 30.
      text += std::to_string(below(below(5) == 0 ? 400 : 30));
    }
    expect_as_strtod(text);
    // The expectation does not stop the test by itself; without this a single fault could report
    // many thousands of texts.
    if (HasFailure()) break;
  }
}

// The plain form (sign, digits, one point) gives strtod's value whenever it
// converts, converts every short plain decimal, and refuses everything else.
TEST(DecimalValue, PlainDecimalsAgreeWithStrtod) {
  struct Case {
    const char* text;
    bool converts;
  };
  // The refused rows include well-formed numbers: any exponent, and digit strings too long, such
  // as 9007199254740993, which no double holds exactly. 12345678.1234567 with 15 digits converts,
  // and 123456789.12345678 with 17 does not.
  const Case cases[] = {
      {"0.537", true},
      {"-60", true},
      {"+180.00", true},
      {".5", true},
      {"5.", true},
      {"-0", true},
      {"000.000", true},
      {"1.5-3", false},
      {"1e5", false},
      {"1.2.3", false},
      {".", false},
      {"", false},
      {"+", false},
      {"+-1", false},
      {" 1", false},
      {"1,5", false},
      {"12345678901234567890", false},
      {"9007199254740993", false},
      {"0.00000000000000000000001", false},
      {"123456789.12345678", false},
      {"12345678.1234567", true},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    // A marker that no text in the table converts to, so that the check below can show a refusal
    // leaves value untouched.
    double value = 42.0;
    const bool converted =
        nf::plain_decimal_value(text.data(), static_cast<int>(text.size()), value);
    EXPECT_EQ(converted, c.converts) << text;
    if (converted) {
      EXPECT_EQ(bits_of(value), bits_of(std::strtod(text.c_str(), nullptr))) << text;
    } else {
      EXPECT_EQ(value, 42.0) << text;
    }
  }
  std::mt19937_64 generator(7);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    if (generator() % 3 == 0) text += generator() % 2 == 0 ? '-' : '+';
    const int digit_count = 1 + static_cast<int>(generator() % 15);
    // Again -1 to digit_count. The cast to int comes before the subtraction, so that -1 is a plain
    // negative number and not a wrapped unsigned one.
    const int point_at = static_cast<int>(generator() % static_cast<unsigned>(digit_count + 2)) - 1;
    for (int i = 0; i < digit_count; ++i) {
      if (i == point_at) text += '.';
      text += static_cast<char>('0' + generator() % 10);
    }
    if (point_at == digit_count) text += '.';
    double value = 0;
    // At most 15 digits: below 2^53 and a scale of at most 15, always
    // converted.
    ASSERT_TRUE(nf::plain_decimal_value(text.data(), static_cast<int>(text.size()), value)) << text;
    ASSERT_EQ(bits_of(value), bits_of(std::strtod(text.c_str(), nullptr))) << text;
  }
}

}  // namespace
